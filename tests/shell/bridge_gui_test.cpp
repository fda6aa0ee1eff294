// SPDX-License-Identifier: MIT
// The page bridge in real web views: calls and answers, the access rule against real loopback
// servers, cross-origin frames, events and the content security policy of compiled-in pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;

// Starts a shell for each test and lets JavaScript in its pages do the calling. A test fills a
// ShellRun with a command handler, pages and windows, calls run() with the number of reports its
// pages send, and then reads those reports by name. Compiled-in pages report through the bridge,
// while pages that may be refused post to the PageServer they came from. Many tests also count
// calls in the native handler, so a refusal is checked on both sides. Setup must be complete
// before run(), and worker threads are joined before the first assertion that can leave the test.
std::string page_with_script(const std::string& script) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p>test</p><script>" + script +
           "</script></body></html>";
}

// A remote page has no bridge to report with when it is refused; it posts to its own server.
constexpr const char* kPostReport =
    "function postReport(r) { return fetch('/report', {method: 'POST', body: JSON.stringify(r), keepalive: "
    "true}); }\n";

// Mixes characters that JSON, JavaScript or HTML treat specially with some outside ASCII. The page
// has to see exactly this text in e.message, so one escape too many or too few on the way fails
// the test.
const std::string kErrorText = "boom: \"quoted\" \\ back </script> ✓ 🔬 <b>markup</b>";

// Answers by name alone and looks at the arguments only to echo them. That is why an unknown
// command called with the number 5 still gets the "not found" text. A null result is a success,
// distinct from an error. Other tests handle their own command first and pass the rest on to this
// function.
CommandResult test_commands(const std::string& name, const json& args) {
    if (name == "echo") return args;
    if (name == "nothing") return json(nullptr);
    if (name == "fail") return make_error(kErrorText);
    return make_error("command " + name + " not found");
}

TEST(BridgeInvoke, CompiledInPageGetsValuesNullsAndExactErrors) {
    ShellRun run;
    run.commands = test_commands;
    // The flags ending in "Resolved" are set only when a call that should fail succeeds, so the
    // test checks that those keys are absent. The closing script tag in the echoed text is written
    // with a backslash because the HTML parser would otherwise end the script there; JavaScript
    // drops the backslash, and the expected value has none.
    run.add_page("/calls.html", page_with_script(R"JS(
(async () => {
  const r = { name: 'calls', bridge: typeof window.orvanta };
  r.echo = await orvanta.invoke('echo', { text: 'h\u00e9llo "q" \\ <\/script>', n: 1, nested: [true, null] });
  r.nothing = await orvanta.invoke('nothing');
  r.noArgs = await orvanta.invoke('echo');
  try { await orvanta.invoke('fail', {}); r.failResolved = true; }
  catch (e) { r.error = e.message; r.isError = e instanceof Error; }
  try { await orvanta.invoke('no_such_command'); r.unknownResolved = true; }
  catch (e) { r.unknown = e.message; }
  // Arguments of any shape go to the command, which looks at its name first.
  r.textArgs = await orvanta.invoke('echo', 'not an object');
  try { await orvanta.invoke('no_such_command', 5); r.unknownWithNumberResolved = true; }
  catch (e) { r.unknownWithNumber = e.message; }
  await orvanta.invoke('report', r);
})();
)JS"));
    run.add_window("splashscreen", "calls.html");
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("calls");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["bridge"], "object");
    EXPECT_EQ(r["echo"],
              json({{"text", "h\u00e9llo \"q\" \\ </script>"}, {"n", 1}, {"nested", {true, nullptr}}}));
    EXPECT_TRUE(r["nothing"].is_null());
    // A call without arguments reaches the command as an empty object, not as null.
    EXPECT_EQ(r["noArgs"], json::object());
    EXPECT_FALSE(r.contains("failResolved"));
    EXPECT_EQ(r["error"], kErrorText);
    EXPECT_EQ(r["isError"], true);
    EXPECT_EQ(r["unknown"], "command no_such_command not found");
    EXPECT_EQ(r["textArgs"], "not an object");
    EXPECT_FALSE(r.contains("unknownWithNumberResolved"));
    EXPECT_EQ(r["unknownWithNumber"], "command no_such_command not found");
}

// ---- The remote-access rule ---------------------------------------------------------------

// A remote page that tries every kind of bridge call and posts what happened to its server.
const std::string kProbePage = page_with_script(std::string(kPostReport) + R"JS(
(async () => {
  const r = { name: 'probe', address: location.href };
  try { r.value = await orvanta.invoke('echo', { x: 1 }); r.invoke = 'answered'; }
  catch (e) { r.invoke = 'refused'; r.error = e.message; }
  try { await orvanta.event.emit('probe', 1); r.emit = 'answered'; }
  catch (e) { r.emit = 'refused'; r.emitError = e.message; }
  try { await orvanta.event.listen('probe', () => {}); r.listen = 'answered'; }
  catch (e) { r.listen = 'refused'; r.listenError = e.message; }
  await postReport(r);
})();
)JS");

// Host and window label vary independently, which gives four combinations. Only localhost in the
// window "main" is allowed; one wrong part is enough for a refusal.
struct AccessCase {
    const char* name;
    const char* host;    // as written in the page's address
    const char* window;  // the window that shows it
    bool allowed;
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class RemoteAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(RemoteAccess, DecidedByWindowLabelAndHostName) {
    const AccessCase& c = GetParam();
    ShellRun run;
    int echoed = 0;
    // Counts on the native side, so that a refused call is known not to have run, whatever the
    // page was told.
    run.commands = [&](const std::string& name, const json& args) -> CommandResult {
        if (name == "echo") ++echoed;
        return test_commands(name, args);
    };
    // Declared after the run it reports to, so the server is destroyed first and its callback
    // cannot outlive the object it uses.
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    server.put("/probe.html", kProbePage);
    // The same server answers under both host names, so the cases differ in the text of the
    // address and not in what is served.
    const std::string address = server.url(c.host, "/probe.html");
    run.add_window(c.window, address);
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("probe");
    ASSERT_EQ(r["address"], address);
    if (c.allowed) {
        EXPECT_EQ(r["invoke"], "answered");
        EXPECT_EQ(r["value"], json({{"x", 1}}));
        EXPECT_EQ(r["emit"], "answered");
        EXPECT_EQ(r["listen"], "answered");
        EXPECT_EQ(echoed, 1);
        return;
    }
    EXPECT_EQ(echoed, 0) << "a refused call ran";
    EXPECT_EQ(r["invoke"], "refused");
    EXPECT_EQ(r["emit"], "refused");
    EXPECT_EQ(r["listen"], "refused");
    const std::string error = r.value("error", "");
    const bool window_matches = std::string(c.window) == "main";
    const bool host_matches = std::string(c.host) == "localhost";
    EXPECT_EQ(error.find("window \"" + std::string(c.window) + "\"") != std::string::npos, !window_matches)
        << error;
    EXPECT_EQ(error.find(address) != std::string::npos, !host_matches) << error;
    // Emitting and listening pass the same rule as invoking, so the three refusals carry one text.
    EXPECT_EQ(r["emitError"], error);
    EXPECT_EQ(r["listenError"], error);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteAccess,
                         ::testing::Values(AccessCase{"LocalhostInMain", "localhost", "main", true},
                                           AccessCase{"LoopbackAddressInMain", "127.0.0.1", "main", false},
                                           AccessCase{"LocalhostInOtherWindow", "localhost", "other", false},
                                           AccessCase{"LoopbackAddressInOtherWindow", "127.0.0.1", "other",
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteAccessPorts, LocalhostInMainMayCallOnAnyPort) {
    ShellRun run;
    run.commands = test_commands;
    // Both servers report to the same run, which therefore expects two reports, one from each
    // port.
    auto sink = [&](json report) { run.add_report(std::move(report)); };
    PageServer first(sink);
    PageServer second(sink);
    ASSERT_NE(first.port(), second.port());
    second.put("/probe.html", kProbePage);
    // The first page calls, reports, then moves the same window on to the other port.
    first.put("/probe.html", page_with_script(std::string(kPostReport) + R"JS(
(async () => {
  const r = { name: 'first', address: location.href };
  try { r.value = await orvanta.invoke('echo', { port: location.port }); } catch (e) { r.error = e.message; }
  await postReport(r);
  location.href = )JS" + json(second.url("localhost", "/probe.html")).dump() +
                                              R"JS(;
})();
)JS"));
    run.add_window("main", first.url("localhost", "/probe.html"));
    ASSERT_EQ(run.run(2), "");
    ASSERT_FALSE(run.timed_out());
    // location.port is a string in JavaScript, so the expected port is converted to text as well.
    EXPECT_EQ(run.report("first")["value"], json({{"port", std::to_string(first.port())}}));
    const json second_report = run.report("probe");
    EXPECT_EQ(second_report["address"], second.url("localhost", "/probe.html"));
    EXPECT_EQ(second_report["invoke"], "answered");
}

// The page's "mark" command counts into `marked`; every other command is the test commands'.
void count_marks(ShellRun& run, int& marked) {
    // The handler keeps a reference to the counter, so the counter must stay alive until the last
    // command of the run. Answering null makes the call succeed, and a page that was let through
    // would report "answered".
    run.commands = [&marked](const std::string& name, const json& args) -> CommandResult {
        if (name != "mark") return test_commands(name, args);
        ++marked;
        return json(nullptr);
    };
}

// A page that starts leaving for an allowed address is still judged by the address of the
// document that is running, not by the one still loading. The way there goes through a
// redirect, after which the web view already names the new address while the old page runs.
TEST(RemoteAccessNavigation, PageLeavingForLocalhostIsJudgedByItsOwnAddress) {
    ShellRun run;
    int marked = 0;
    count_marks(run, marked);
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    // The delay keeps the localhost page loading for three seconds. The leaving page waits half a
    // second and then calls, so its call falls well inside the time when the navigation has begun
    // but the old document still runs.
    server.put("/slow.html", kProbePage, std::chrono::milliseconds(3000));
    server.put_redirect("/redirect", server.url("localhost", "/slow.html"));
    server.put("/leaving.html", page_with_script(std::string(kPostReport) + R"JS(
(async () => {
  const r = { name: 'leaving', address: location.href };
  location.href = )JS" + json(server.url("127.0.0.1", "/redirect")).dump() +
                                                 R"JS(;
  await new Promise((resolve) => setTimeout(resolve, 500));
  try { await orvanta.invoke('mark', {}); r.invoke = 'answered'; }
  catch (e) { r.invoke = 'refused'; r.error = e.message; }
  await postReport(r);
})();
)JS"));
    // The label "main" is the right one, so the host of the running document alone decides.
    run.add_window("main", server.url("127.0.0.1", "/leaving.html"));
    ASSERT_EQ(run.run(2), "");
    ASSERT_FALSE(run.timed_out());
    const json leaving = run.report("leaving");
    EXPECT_EQ(leaving["invoke"], "refused");
    // The refusal has to name the address of the old page. Naming the localhost address would mean
    // that the pending navigation had been judged.
    EXPECT_NE(leaving.value("error", "").find(server.url("127.0.0.1", "/leaving.html")), std::string::npos);
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(run.report("probe")["invoke"], "answered");  // the localhost page, once it is shown
}

// A frame of another origin inside an allowed page tries every route to the native side.
TEST(RemoteAccessFrames, CrossOriginFrameCannotCallByAnyRoute) {
    ShellRun run;
    // Keeps the label each call carries, so a failure shows which route got through and not just
    // that one did.
    std::vector<std::string> marks;
    run.commands = [&](const std::string& name, const json& args) -> CommandResult {
        if (name != "mark") return test_commands(name, args);
        marks.push_back(args.value("from", "?"));
        return json(nullptr);
    };
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    // Tries the parent's and the top window's bridge, the native message handler, DOM events on
    // three targets, and window messages as text and as an object. The hand-made requests carry
    // ids 1 to 6 and a label of their own. Each step that can throw has its own try block, so one
    // blocked route does not keep the later ones from being tried.
    server.put("/frame.html", page_with_script(std::string(kPostReport) + R"JS(
function request(from, id) {
  return JSON.stringify({ id: id, kind: 'invoke', command: 'mark', args: { from: from } });
}
(async () => {
  const r = { name: 'frame', ownBridge: typeof window.orvanta };
  try { await parent.orvanta.invoke('mark', { from: 'frame: parent.orvanta' }); r.parentBridge = 'answered'; }
  catch (e) { r.parentBridge = e.name; }
  try { await top.orvanta.invoke('mark', { from: 'frame: top.orvanta' }); r.topBridge = 'answered'; }
  catch (e) { r.topBridge = e.name; }
  const handlers = window.webkit && window.webkit.messageHandlers;
  r.handler = handlers ? typeof handlers.orvanta : 'no messageHandlers';
  try { await handlers.orvanta.postMessage(request('frame: messageHandlers', 1)); r.handlerCall = 'answered'; }
  catch (e) { r.handlerCall = e.name; }
  try {
    parent.document.dispatchEvent(new CustomEvent('orvanta:request', { detail: request('frame: parent document', 2) }));
    r.parentDocument = 'dispatched';
  } catch (e) { r.parentDocument = e.name; }
  document.dispatchEvent(new CustomEvent('orvanta:request', { detail: request('frame: own document', 3) }));
  window.dispatchEvent(new CustomEvent('orvanta:request', { detail: request('frame: own window', 4) }));
  parent.postMessage(request('frame: postMessage text', 5), '*');
  parent.postMessage(JSON.parse(request('frame: postMessage object', 6)), '*');
  try { parent.location.hash = 'x'; r.parentLocation = 'set'; } catch (e) { r.parentLocation = e.name; }
  await postReport(r);
  parent.postMessage('frame-done', '*');
})();
)JS"));
    // The frame sends "frame-done" last, and messages from one window to another arrive in order,
    // so both forged messages have been delivered by then. The mark made after that closes the
    // list and shows that the allowed page can still call.
    server.put("/top.html", page_with_script(std::string(kPostReport) + R"JS(
window.addEventListener('message', async (event) => {
  if (event.data !== 'frame-done') return;
  // Answered after everything the frame sent before it said it was done.
  await orvanta.invoke('mark', { from: 'top: after the frame' });
  await postReport({ name: 'top' });
});
orvanta.invoke('mark', { from: 'top' });
const frame = document.createElement('iframe');
frame.src = )JS" + json(server.url("127.0.0.1", "/frame.html")).dump() +
                                             R"JS(;
document.body.appendChild(frame);
)JS"));
    // Page and frame share a server and a port; the host name alone makes them different origins.
    run.add_window("main", server.url("localhost", "/top.html"));
    ASSERT_EQ(run.run(2), "");
    ASSERT_FALSE(run.timed_out()) << json(run.reports()).dump() << " marks: " << json(marks).dump();
    // The comparison covers content and order. The two marks of the top page prove that the bridge
    // works here, so the absence of frame marks is not the result of a dead bridge.
    EXPECT_EQ(marks, (std::vector<std::string>{"top", "top: after the frame"}));
    const json frame = run.report("frame");
    EXPECT_EQ(frame["ownBridge"], "undefined");
    EXPECT_EQ(frame["parentBridge"], "SecurityError");
    EXPECT_EQ(frame["topBridge"], "SecurityError");
    EXPECT_EQ(frame["handler"], "no messageHandlers");
    // There is no messageHandlers object in the frame, so reading a property of it throws a
    // TypeError before anything is posted.
    EXPECT_EQ(frame["handlerCall"], "TypeError");
    EXPECT_EQ(frame["parentDocument"], "SecurityError");
}

// ---- Calls and events belong to one document ---------------------------------------------

// A refused page keeps calling while the window goes on to the allowed address, and calls from
// pagehide and unload. The two pages are of different sites, so they run in different web
// processes, and calls the refused page sent just before it was stopped can arrive after the
// allowed page has committed: they come from the refused page all the same.
TEST(DocumentBinding, CallsOfALeavingPageAreRefusedAfterTheNextPageCommits) {
    ShellRun run;
    int marked = 0;
    count_marks(run, marked);
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    const std::string allowed = server.url("localhost", "/allowed.html");
    // Late calls reach the shell within moments of the commit; a second leaves them ample time.
    server.put("/allowed.html", page_with_script(R"JS(
setTimeout(() => orvanta.invoke('report', { name: 'allowed', address: location.href }), 1000);
)JS"));
    // The first refusal is reported before the navigation starts, so that report cannot be lost to
    // it. After that the page calls in batches of 20, from the timer and from both leaving events.
    // Their rejections are swallowed, since only the native counter matters for them.
    server.put("/leaving.html", page_with_script(std::string(kPostReport) + R"JS(
const call = (from) => orvanta.invoke('mark', { from: from }).catch(() => {});
const late = (event) => { for (let i = 0; i < 20; ++i) call(event.type); };
addEventListener('pagehide', late);
addEventListener('unload', late);
orvanta.invoke('mark', { from: 'running' }).catch((e) => {
  postReport({ name: 'leaving', error: e.message }).then(() => {
    location.href = )JS" + json(allowed).dump() + R"JS(;
    // Calls without a pause until the page is stopped.
    setInterval(() => { for (let i = 0; i < 20; ++i) call('leaving'); }, 0);
  });
});
)JS"));
    run.add_window("main", server.url("127.0.0.1", "/leaving.html"));
    ASSERT_EQ(run.run(2), "");
    ASSERT_FALSE(run.timed_out()) << json(run.reports()).dump();
    EXPECT_NE(run.report("leaving").value("error", "").find("page bridge access refused"), std::string::npos);
    // This report came through the bridge, so it also shows that the second page was allowed to
    // call while the late calls of the first were not.
    EXPECT_EQ(run.report("allowed")["address"], allowed);
    EXPECT_EQ(marked, 0) << "a call of the refused page ran once the allowed page was shown";
}

// The shell sends events to an allowed page without a pause while that page replaces itself
// with a document that may not use the bridge (a blob: address of the same origin, so the same
// web process). The new document listens to the relay's own DOM events: none may reach it.
TEST(DocumentBinding, EventsJudgedForOneDocumentNeverReachTheNext) {
    ShellRun run;
    // Written by the test and read by the worker, hence atomic. Without it the worker's loop would
    // have no end and the join below would never return.
    std::atomic<bool> stop{false};
    std::thread worker;
    run.commands = [&](const std::string& name, const json& args) -> CommandResult {
        if (name != "listening") return test_commands(name, args);
        // The worker gets its own copy of the window handle, taken while the command runs. The
        // thread starts only once the page has said it is listening, so the page's ticks are
        // counted from a live listener.
        worker = std::thread([&stop, handle = *run.app()->window("main")] {
            // Paced so that the main thread keeps up with them.
            for (int i = 0; !stop; ++i) {
                handle.emit("tick", std::to_string(i));
                // Sleeps after events 0, 4, 8 and so on, which allows about four events per
                // millisecond at most.
                if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return json(nullptr);
    };
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    // The report address is absolute because a relative one cannot be resolved against a blob:
    // address. The page waits a second before it posts, which gives stray events time to show up
    // in its list.
    const std::string next = std::string("<!doctype html><html><body><script>\n") +
                             "const seen = [];\n"
                             "document.addEventListener('orvanta:event', (e) => seen.push(String(e.detail)));\n"
                             "setTimeout(() => fetch(" +
                             json(server.url("localhost", "/report")).dump() +
                             ", { method: 'POST', body: JSON.stringify({ name: 'next', address: location.href, "
                             "seen: seen.slice(0, 3), count: seen.length }) }), 1000);\n"
                             "</script></body></html>";
    std::string literal = json(next).dump();
    for (std::size_t at = literal.find("</"); at != std::string::npos; at = literal.find("</", at))
        literal.replace(at, 2, "<\\/");  // the text must not end the script that holds it
    // Leaves only after 50 ticks, when the stream of events is known to be flowing. The worker
    // goes on sending during and after the change of document.
    server.put("/allowed.html", page_with_script("const next = " + literal + R"JS(;
let ticks = 0;
orvanta.event.listen('tick', () => {
  if (++ticks === 50) location.href = URL.createObjectURL(new Blob([next], { type: 'text/html' }));
}).then(() => orvanta.invoke('listening'));
)JS"));
    run.add_window("main", server.url("localhost", "/allowed.html"));
    const std::string built = run.run(1);
    // The order matters: stop first, or the join waits forever; join next, because a failed ASSERT
    // returns at once and destroying a thread that is still joinable ends the process. The worker
    // may never have started, hence the joinable() check.
    stop = true;
    if (worker.joinable()) worker.join();
    ASSERT_EQ(built, "");
    ASSERT_FALSE(run.timed_out());
    const json seen = run.report("next");
    // Makes sure the report comes from the replacement document; a count of zero from another page
    // would prove nothing.
    EXPECT_EQ(seen.value("address", "").rfind("blob:", 0), 0u) << seen.dump();
    EXPECT_EQ(seen["count"], 0) << seen.dump();
}

// ---- Events ---------------------------------------------------------------------------------

const std::vector<std::string> kTrickyPayloads = {"plain",
                                                  "",
                                                  "\"double\" and 'single' quotes",
                                                  "back\\slash \\n \\u0041",
                                                  "</script><script>alert(1)</script>",
                                                  "emoji 🔬 ✅ ❌ and é",
                                                  "<b>markup</b> &amp; <img src=x onerror=alert(1)>",
                                                  "line\nbreak\ttab\r\n",
                                                  "\u2028\u2029 separators",
                                                  "{\"looks\": \"like json\"}"};

TEST(BridgeEvents, OrderAndPayloadsKeptFromWorkerThread) {
    ShellRun run;
    std::thread worker;
    // Either page may be the first to say it is ready, so the worker starts with the second call,
    // whichever page makes it. Starting earlier could send events before a listener exists.
    int ready = 0;
    run.commands = [&](const std::string& name, const json& args) -> CommandResult {
        if (name != "ready") return test_commands(name, args);
        if (++ready < 2) return json(nullptr);
        // Both pages listen now; a worker thread sends through a window handle.
        worker = std::thread([handle = *run.app()->window("first")] {
            for (int i = 0; i < 500; ++i) handle.emit("tick", std::to_string(i));
            for (const auto& payload : kTrickyPayloads) handle.emit("tricky", payload);
            // The page has dropped both of these listeners by now, one through unlisten() and one
            // through the function that listen() returned. "end" is sent last and triggers the
            // report, so with order kept, a wrongly delivered event would already be in the list.
            handle.emit("gone", "must not arrive");
            handle.emit("gone-too", "must not arrive");
            handle.emit("end", "");
        });
        return json(nullptr);
    };
    run.add_page("/first.html", page_with_script(R"JS(
(async () => {
  const r = { name: 'first', ticks: [], tricky: [], gone: [], shapes: [] };
  await orvanta.event.listen('tick', (e) => { r.ticks.push(e.payload); if (r.shapes.length === 0) r.shapes.push(e); });
  await orvanta.event.listen('tricky', (e) => r.tricky.push(e.payload));
  const goneHandler = (e) => r.gone.push(e.event);
  await orvanta.event.listen('gone', goneHandler);
  await orvanta.event.unlisten('gone', goneHandler);
  const stop = await orvanta.event.listen('gone-too', (e) => r.gone.push(e.event));
  stop();
  await orvanta.event.listen('end', async () => {
    await orvanta.event.emit('from-page', { text: 'to every page', n: [1, 2] });
    await orvanta.invoke('report', r);
  });
  await orvanta.invoke('ready');
})();
)JS"));
    // Listens before it says it is ready, so the event the first page emits at the end cannot come
    // too early. It shows that an event from one page reaches another, even in a hidden window.
    run.add_page("/second.html", page_with_script(R"JS(
(async () => {
  await orvanta.event.listen('from-page', (e) => orvanta.invoke('report', { name: 'second', received: e }));
  await orvanta.invoke('ready');
})();
)JS"));
    run.add_window("first", "first.html");
    run.add_window("second", "second.html", /*visible=*/false);
    const std::string built = run.run(2);
    if (worker.joinable()) worker.join();
    ASSERT_EQ(built, "");
    ASSERT_FALSE(run.timed_out());

    const json first = run.report("first");
    std::vector<std::string> expected_ticks;
    for (int i = 0; i < 500; ++i) expected_ticks.push_back(std::to_string(i));
    EXPECT_EQ(first["ticks"], json(expected_ticks));
    EXPECT_EQ(first["tricky"], json(kTrickyPayloads));
    EXPECT_EQ(first["gone"], json::array());
    // Pins the whole event object of the first tick: a name and a payload, with the number sent as
    // the text "0" and no further keys.
    EXPECT_EQ(first["shapes"], json::array({{{"event", "tick"}, {"payload", "0"}}}));
    EXPECT_EQ(run.report("second")["received"],
              json({{"event", "from-page"}, {"payload", {{"text", "to every page"}, {"n", {1, 2}}}}}));
}

// ---- The content security policy of compiled-in pages -------------------------------------

TEST(PagePolicy, HashedScriptRunsOthersBlockedAndNonceFreshPerLoad) {
    // Kept in one string because the hash covers the exact text between the script tags, the
    // leading newline included. The same string goes into the page and into script_hash(), so the
    // two cannot drift apart.
    const std::string hashed = R"JS(
(async () => {
  const r = { name: 'policy', unhashedRan: window.unhashedRan === true };
  r.nonce = document.getElementById('styled').nonce;
  r.nonced = getComputedStyle(document.getElementById('a')).color;
  r.plain = getComputedStyle(document.getElementById('b')).color;
  const response = await fetch(location.href);
  r.policy = response.headers.get('content-security-policy');
  r.missing = (await fetch('/missing.html')).status;
  await orvanta.invoke('report', r);
})();
)JS";
    // Holds two styles and two scripts, with one of each pair permitted: the style that carries
    // the nonce placeholder and the script whose hash is registered. The other style and script
    // must have no effect, although the policy lists 'unsafe-inline': browsers ignore that keyword
    // once a hash or a nonce stands beside it.
    const std::string html =
        std::string("<!doctype html><html><head><meta charset=\"utf-8\">") + "<style id=\"styled\" nonce=\"" +
        kStyleNoncePlaceholder +
        "\">#a { color: rgb(1, 2, 3); }</style><style>#b { color: rgb(4, 5, 6); }</style>"
        "</head><body><p id=\"a\">a</p><p id=\"b\">b</p>"
        "<script>window.unhashedRan = true;</script><script>" +
        hashed + "</script></body></html>";
    ShellRun run;
    const std::string hash = script_hash(hashed);
    run.add_page("/policy.html", html, hash);
    // Two windows load the same page, which gives two separate loads whose nonces can be compared
    // at the end.
    run.add_window("one", "policy.html");
    run.add_window("two", "policy.html");
    ASSERT_EQ(run.run(2), "");
    ASSERT_FALSE(run.timed_out());
    const auto reports = run.reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const json& r : reports) {
        EXPECT_EQ(r["unhashedRan"], false);
        EXPECT_EQ(r["nonced"], "rgb(1, 2, 3)");
        EXPECT_NE(r["plain"], "rgb(4, 5, 6)");
        EXPECT_EQ(r["missing"], 404);
        const std::string nonce = r.value("nonce", "");
        EXPECT_GE(nonce.size(), 22u);
        // Every serve draws a new nonce, so the header fetched again carries one of its own.
        const std::string policy = r.value("policy", "");
        const auto nonce_at = policy.find("'nonce-");
        ASSERT_NE(nonce_at, std::string::npos) << policy;
        // The prefix 'nonce- with its opening quote is 7 characters long, so the value starts at
        // nonce_at + 7 and runs to the next quote. For 'nonce-abc' found at 40, that is 3
        // characters from 47.
        const std::string refetched_nonce =
            policy.substr(nonce_at + 7, policy.find('\'', nonce_at + 7) - (nonce_at + 7));
        EXPECT_NE(refetched_nonce, nonce);
        // The whole header is compared, so a change to any directive has to be made here as well.
        // The nonce is the one part that cannot be known beforehand and is put in from the header
        // itself.
        EXPECT_EQ(policy, "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval' '" + hash +
                              "'; style-src 'self' 'unsafe-inline' 'nonce-" + refetched_nonce +
                              "'; img-src 'self' data: blob:; connect-src 'self'; font-src 'self' data:");
    }
    EXPECT_NE(reports[0]["nonce"], reports[1]["nonce"]);
}

}  // namespace
}  // namespace orvanta::shell::testing
