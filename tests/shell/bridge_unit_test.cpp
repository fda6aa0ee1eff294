// SPDX-License-Identifier: MIT
// The platform-neutral half of the page bridge: addresses, the access rule, request dispatch,
// event scripts, the signals pages give and the policy of compiled-in pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/base64.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/bridge/relay_channel.hpp"
#include "shell/page_signals.hpp"

namespace orvanta::shell::bridge {
namespace {

using nlohmann::json;

// One host name and one window label are enough for the cases below: a web page has to be on
// localhost and shown in the window labelled main. Port and the choice between http and https play
// no part, and both texts must match exactly, so "localhost." and "Main" fail. Compiled-in pages
// pass in whatever window shows them.
const RemoteAccessRule kRule{"localhost", {"main"}};

// ---- Addresses ------------------------------------------------------------------------------

TEST(PageAddress, CompiledInPathsGoUnderTheAppSchemeAndAddressesStayAsGiven) {
    // The slash between host and path is supplied when missing and not doubled when present, so
    // both spellings of a path give the same form of address.
    EXPECT_EQ(page_address("index.html"), "orvanta://app/index.html");
    EXPECT_EQ(page_address("/splash.html"), "orvanta://app/splash.html");
    // An address that brings its own scheme comes back unchanged, port, query and fragment
    // included.
    EXPECT_EQ(page_address("http://localhost:8001"), "http://localhost:8001");
    EXPECT_EQ(page_address("https://example.org/a?b#c"), "https://example.org/a?b#c");
}

// ---- The access rule ------------------------------------------------------------------------

struct AccessCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold nothing
    // but letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    // Window label, full address, scheme and host, in that order. The parts are given separately
    // and not taken from the address here, so a new case must keep them consistent by hand.
    PageLocation location;
    const char* error;  // "" when allowed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AccessCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class AccessRule : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessRule, Decides) {
    const AccessCase& c = GetParam();
    auto decided = check_access(c.location, kRule);
    // The empty text marks a case that must be allowed; any other text is the whole refusal
    // expected, compared exactly. A change of wording in check_access therefore shows up here.
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(decided.ok()) << decided.error();
    } else {
        ASSERT_FALSE(decided.ok());
        EXPECT_EQ(decided.error(), c.error);
    }
}

// The refusal says which half of the rule failed: a wrong page is named by its address, a wrong
// window by its label, and "OtherHostInOtherWindow" gets both. The asset scheme case has the host
// localhost and the window main and is still refused, so host and label alone do not decide; the
// scheme counts too.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessRule,
    ::testing::Values(
        AccessCase{
            "CompiledInInAnyWindow", {"splashscreen", "orvanta://app/splash.html", "orvanta", "app"}, ""},
        AccessCase{"LocalhostPort8001InMain", {"main", "http://localhost:8001/", "http", "localhost"}, ""},
        AccessCase{"LocalhostPort5173InMain", {"main", "http://localhost:5173/app", "http", "localhost"}, ""},
        AccessCase{"LocalhostHttpsInMain", {"main", "https://localhost/", "https", "localhost"}, ""},
        AccessCase{"LocalFileShownByTheAssetSchemeInMain",
                   {"main", "orvanta-asset://localhost/k/tmp/a.xml", "orvanta-asset", "localhost"},
                   "page bridge access refused for the page orvanta-asset://localhost/k/tmp/a.xml"},
        AccessCase{"LoopbackAddressInMain",
                   {"main", "http://127.0.0.1:8001/", "http", "127.0.0.1"},
                   "page bridge access refused for the page http://127.0.0.1:8001/"},
        AccessCase{"Ipv6LoopbackInMain",
                   {"main", "http://[::1]:8001/", "http", "::1"},
                   "page bridge access refused for the page http://[::1]:8001/"},
        AccessCase{"LocalhostWithTrailingDotInMain",
                   {"main", "http://localhost.:8001/", "http", "localhost."},
                   "page bridge access refused for the page http://localhost.:8001/"},
        AccessCase{"SubdomainOfLocalhostInMain",
                   {"main", "http://evil.localhost/", "http", "evil.localhost"},
                   "page bridge access refused for the page http://evil.localhost/"},
        AccessCase{"OtherHostInMain",
                   {"main", "https://example.org/", "https", "example.org"},
                   "page bridge access refused for the page https://example.org/"},
        AccessCase{"LocalhostInSplash",
                   {"splashscreen", "http://localhost:8001/", "http", "localhost"},
                   "page bridge access refused for window \"splashscreen\""},
        AccessCase{"LabelDifferingInCase",
                   {"Main", "http://localhost:8001/", "http", "localhost"},
                   "page bridge access refused for window \"Main\""},
        AccessCase{"OtherHostInOtherWindow",
                   {"other", "http://example.org/", "http", "example.org"},
                   "page bridge access refused for the page http://example.org/ in window \"other\""},
        AccessCase{
            "NoDocumentYet", {"main", "", "", ""}, "page bridge access refused for the page (no address)"},
        AccessCase{"AboutBlank",
                   {"main", "about:blank", "about", ""},
                   "page bridge access refused for the page about:blank"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Dispatch -------------------------------------------------------------------------------

struct Recorder {
    // Each call of the command handler with its arguments, in order. An empty list after a request
    // proves that the handler was not entered.
    std::vector<std::pair<std::string, json>> commands;
    std::vector<std::pair<std::string, json>> events;

    // Both handlers capture this, so the Recorder must outlive the dispatcher made here and must
    // not be moved or copied in its place.
    Dispatcher dispatcher() {
        return Dispatcher(
            kRule,
            [this](const std::string& name, const json& args) -> CommandResult {
                // Recorded before the outcomes below are chosen, so commands that fail or throw
                // are counted as well.
                commands.emplace_back(name, args);
                if (name == "fail") return make_error("it failed");
                // Leaves the handler as an exception to show that the dispatcher catches it and
                // turns it into an error naming the command: "command throws failed: thrown".
                if (name == "throws") throw std::runtime_error("thrown");
                // The double braces make nlohmann::json build an object with the key "got", so the
                // answer shows exactly which arguments reached the handler.
                return json{{"got", args}};
            },
            [this](const std::string& event, const json& payload) { events.emplace_back(event, payload); });
    }
};

// Differs from kRefused in the host alone: same window, port and scheme. When the same request has
// two outcomes, the access check is what made the difference.
const PageLocation kAllowed{"main", "http://localhost:8001/", "http", "localhost"};
const PageLocation kRefused{"main", "http://127.0.0.1:8001/", "http", "127.0.0.1"};

struct DispatchCase {
    const char* name;
    const char* request;
    // The text "null" is a successful answer holding JSON null, which is not the same as the empty
    // text that announces an error.
    const char* answer;  // JSON text of the value, or empty when an error is expected
    // Compared only when answer is empty; successful cases leave it blank.
    const char* error;
};

void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswersEveryRequestOnce) {
    Recorder recorder;
    const Dispatcher dispatcher = recorder.dispatcher();
    const DispatchCase& c = GetParam();
    // The caller is an allowed page throughout this suite, so each error seen here comes from the
    // request itself or from its command.
    CommandResult result = dispatcher.handle(c.request, kAllowed);
    if (std::string(c.answer).empty()) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    } else {
        ASSERT_TRUE(result.ok()) << result.error();
        // Compared as parsed JSON, so key order and spacing in the expected text do not matter.
        EXPECT_EQ(result.value(), json::parse(c.answer));
    }
}

// Missing and null arguments both reach the command as {}, while an array or a number is passed on
// untouched. The id of the request does not appear in any result: handle() gives back the bare
// value or error. "Listen" and "Emit" have nothing to report and answer null.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatch,
    ::testing::Values(
        DispatchCase{"Invoke", R"({"id":1,"kind":"invoke","command":"echo","args":{"a":"b"}})",
                     R"({"got":{"a":"b"}})", ""},
        DispatchCase{"InvokeWithoutArgs", R"({"id":1,"kind":"invoke","command":"echo"})", R"({"got":{}})",
                     ""},
        DispatchCase{"InvokeWithNullArgs", R"({"id":1,"kind":"invoke","command":"echo","args":null})",
                     R"({"got":{}})", ""},
        DispatchCase{"CommandError", R"({"id":1,"kind":"invoke","command":"fail"})", "", "it failed"},
        DispatchCase{"ThrowingHandler", R"({"id":1,"kind":"invoke","command":"throws"})", "",
                     "command throws failed: thrown"},
        // The command looks at the arguments itself, after its name was found.
        DispatchCase{"ArgsNotAnObject", R"({"id":1,"kind":"invoke","command":"echo","args":[1]})",
                     R"({"got":[1]})", ""},
        DispatchCase{"ArgsANumber", R"({"id":1,"kind":"invoke","command":"echo","args":5})", R"({"got":5})",
                     ""},
        DispatchCase{"NoCommandName", R"({"id":1,"kind":"invoke","command":7})", "",
                     "malformed page bridge request: no command name"},
        DispatchCase{"Listen", R"({"id":1,"kind":"listen","event":"loading-status"})", "null", ""},
        DispatchCase{"ListenBadName", R"({"id":1,"kind":"listen","event":"a b"})", "", "invalid event name"},
        DispatchCase{"Emit", R"({"id":1,"kind":"emit","event":"ping","payload":{"n":1}})", "null", ""},
        DispatchCase{"EmitEmptyName", R"({"id":1,"kind":"emit","event":""})", "", "invalid event name"},
        DispatchCase{"FacilityNotOffered",
                     R"({"id":1,"kind":"facility","facility":"window","operation":"close"})", "",
                     "the operation window.close is not offered to pages"},
        DispatchCase{"UnknownKind", R"({"id":1,"kind":"launch"})", "", "unknown page bridge request launch"},
        DispatchCase{"NotJson", "{", "", "malformed page bridge request"},
        DispatchCase{"NotAnObject", "[1,2]", "", "malformed page bridge request"}),
    [](const auto& info) { return std::string(info.param.name); });

// JSON text nested `depth` levels deep: `depth` arrays around a number.
std::string nested_arrays(std::size_t depth) {
    // A depth of 3 gives "[[[1]]]"; the number in the middle adds no level.
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// A request nested deeper than the limit is refused before anything parses or copies it; at the
// limit it still runs. The request object itself is the first level.
TEST(DispatchNesting, DeepRequestsAreRefusedBeforeTheyRun) {
    Recorder recorder;
    Dispatcher dispatcher = recorder.dispatcher();
    // Facility calls do not pass through the Recorder, so they need a count of their own.
    int facility_calls = 0;
    // Registered so that the facility request below would reach a real handler if it got through;
    // otherwise a count of zero would prove nothing.
    dispatcher.add_facility("app",
                            [&](const std::string&, const json&, const PageLocation&) -> CommandResult {
                                ++facility_calls;
                                return json(nullptr);
                            });
    const std::string refusal = "malformed page bridge request: nested deeper than 128 levels";
    // With the request object as the first level, 128 arrays make 129 levels, the smallest refused
    // depth. The two large depths would cost a recursive parser one stack frame or more per level,
    // so the check has to come before any such parsing.
    for (const std::size_t depth : {std::size_t(128), std::size_t(80'000), std::size_t(1'000'000)}) {
        SCOPED_TRACE(depth);
        const std::string deep = nested_arrays(depth);
        // The deep value sits in turn in the arguments of a command, the payload of an event, the
        // arguments of a facility and one level further down inside an argument object. The limit
        // thus covers the whole request text and not one chosen field.
        for (const std::string& request :
             {R"({"id":1,"kind":"invoke","command":"echo","args":)" + deep + "}",
              R"({"id":2,"kind":"emit","event":"ping","payload":)" + deep + "}",
              R"({"id":3,"kind":"facility","facility":"app","operation":"get_name","args":)" + deep + "}",
              R"({"id":4,"kind":"invoke","command":"echo","args":{"a":)" + deep + "}}"}) {
            CommandResult result = dispatcher.handle(request, kAllowed);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), refusal);
        }
    }
    // Looked at after all twelve requests, four for each of three depths: no handler of any kind
    // was entered.
    EXPECT_TRUE(recorder.commands.empty());
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(facility_calls, 0);

    // 127 levels inside the request object: 128 in all, still answered.
    const std::string at_limit =
        R"({"id":5,"kind":"invoke","command":"echo","args":)" + nested_arrays(127) + "}";
    // The same dispatcher is used again, which shows that a refusal leaves nothing behind that
    // would block later requests. The list was empty until now, so its size of one is this call.
    CommandResult answered = dispatcher.handle(at_limit, kAllowed);
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(recorder.commands.size(), 1u);
    // Brackets inside texts are not nesting.
    const std::string in_text =
        R"({"id":6,"kind":"invoke","command":"echo","args":{"a":")" + std::string(1000, '[') + R"(\"{"}})";
    // The real nesting here is two levels, the request and its arguments. The text holds 1000
    // opening brackets, then an escaped quote and a brace; the escaped quote must not end the text
    // in the eyes of the scan.
    EXPECT_TRUE(dispatcher.handle(in_text, kAllowed).ok());
}

TEST(DispatchNesting, DepthScanFollowsStringsAndEscapes) {
    struct Case {
        const char* text;
        // The greatest depth still accepted: "[[1]]" is two levels and passes a limit of 2,
        // "[[[1]]]" does not.
        std::size_t limit;
        bool deeper;
    };
    // In the fourth case the text is a single escaped backslash. Were the second backslash taken
    // to escape the quote, the text would run on, the brackets after it would be skipped and the
    // depth would be seen as 1 instead of 3. In "]]]][[" the depth stays at 0 through the closing
    // brackets and ends at 2; an unsigned count going below zero would wrap to a huge value and
    // report true.
    const Case cases[] = {
        {"[[1]]", 2, false},
        {"[[[1]]]", 2, true},
        {R"(["[[[[", "\"[[[["])", 1, false},
        {R"(["\\", [[1]]])", 2, true},  // an escaped backslash ends before the quote
        {"{\"a\":{\"b\":{}}}", 3, false},
        {"]]]][[", 2, false},  // closing brackets never make the depth negative
        {"", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(nested_deeper_than(c.text, c.limit), c.deeper) << c.text;
}

TEST(DispatchGate, RefusedPageRunsNothingWhateverItSends) {
    Recorder recorder;
    const Dispatcher dispatcher = recorder.dispatcher();
    // One request of each kind, plus text that does not parse.
    for (const char* request :
         {R"({"id":1,"kind":"invoke","command":"echo"})",
          R"({"id":2,"kind":"emit","event":"ping","payload":1})",
          R"({"id":3,"kind":"listen","event":"ping"})",
          R"({"id":4,"kind":"facility","facility":"fs","operation":"read"})", "not json"}) {
        CommandResult result = dispatcher.handle(request, kRefused);
        ASSERT_FALSE(result.ok()) << request;
        // Even "not json" gets the access refusal here and not the "malformed" error an allowed
        // page receives, so access is decided before the request is read.
        EXPECT_EQ(result.error(), "page bridge access refused for the page http://127.0.0.1:8001/");
    }
    EXPECT_TRUE(recorder.commands.empty());
    EXPECT_TRUE(recorder.events.empty());
}

TEST(DispatchFacilities, PlugIntoTheSameGate) {
    Recorder recorder;
    Dispatcher dispatcher = recorder.dispatcher();
    std::vector<std::string> calls;
    // A facility handler receives the operation, the parsed arguments and the location of the
    // calling page, so it can tell windows apart.
    dispatcher.add_facility(
        "app",
        [&](const std::string& operation, const json& args, const PageLocation& caller) -> CommandResult {
            // dump() writes compact JSON, hence the single line expected below: name {"x":1} main.
            calls.push_back(operation + " " + args.dump() + " " + caller.window_label);
            return json("Orvanta");
        });
    const std::string request =
        R"({"id":1,"kind":"facility","facility":"app","operation":"name","args":{"x":1}})";
    CommandResult allowed = dispatcher.handle(request, kAllowed);
    ASSERT_TRUE(allowed.ok());
    EXPECT_EQ(allowed.value(), "Orvanta");
    EXPECT_FALSE(dispatcher.handle(request, kRefused).ok());
    // One entry after two requests: the refused page did not reach the facility, although it sent
    // the very same text.
    EXPECT_EQ(calls, (std::vector<std::string>{"name {\"x\":1} main"}));
}

// Only what the backend named as file work may leave the main thread; everything else, and any
// request refused or malformed on the way in, stays there (and a refusal runs nothing).
TEST(DispatchThreads, OnlyNamedFileWorkLeavesTheMainThread) {
    Recorder recorder;
    Dispatcher dispatcher = recorder.dispatcher();
    dispatcher.add_facility("fs", [](const std::string&, const json&, const PageLocation&) -> CommandResult {
        return json("fs");
    });
    // Commands are named by a predicate and facilities by a list. A facility in the list goes as a
    // whole, whatever the operation; a command is asked about by name, so "echo" may leave the
    // main thread and "fail" may not.
    dispatcher.run_off_main_thread([](const std::string& command) { return command == "echo"; }, {"fs"});
    struct Case {
        const char* request;
        PageLocation caller;
        bool main_thread;
        // Set for a refused page and for text that is not JSON. A request that parses but has a
        // bad command name, or names a facility that is not registered, is still undecided after
        // prepare() and gets its error from run().
        bool decided;  // answered by prepare() already
    };
    // The refused callers send the same echo and fs requests that would otherwise leave the main
    // thread; the refusal keeps them on it.
    const Case cases[] = {
        {R"({"id":1,"kind":"invoke","command":"echo","args":{}})", kAllowed, false, false},
        {R"({"id":2,"kind":"invoke","command":"fail"})", kAllowed, true, false},
        {R"({"id":3,"kind":"invoke","command":7})", kAllowed, true, false},
        {R"({"id":4,"kind":"facility","facility":"fs","operation":"read_file"})", kAllowed, false, false},
        {R"({"id":5,"kind":"facility","facility":"window","operation":"title"})", kAllowed, true, false},
        {R"({"id":6,"kind":"emit","event":"ping"})", kAllowed, true, false},
        {R"({"id":7,"kind":"listen","event":"ping"})", kAllowed, true, false},
        {R"({"id":8,"kind":"invoke","command":"echo"})", kRefused, true, true},
        {R"({"id":9,"kind":"facility","facility":"fs","operation":"read_file"})", kRefused, true, true},
        {"not json", kAllowed, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // First of the two steps: it settles where the request belongs and, where possible, the
        // answer itself. run() then takes the prepared request and gives the final result.
        const PreparedRequest prepared = dispatcher.prepare(c.request, c.caller);
        EXPECT_EQ(prepared.main_thread, c.main_thread);
        EXPECT_EQ(prepared.answer.has_value(), c.decided);
        // The two steps answer exactly as handle() does.
        const CommandResult stepped = dispatcher.run(prepared);
        // Handlers run a second time here. That is fine for the comparison because they return the
        // same result for the same arguments.
        const CommandResult whole = dispatcher.handle(c.request, c.caller);
        // Must stop the test on a mismatch, since the lines below read the value or the error of
        // both results according to whole alone.
        ASSERT_EQ(stepped.ok(), whole.ok());
        if (whole.ok())
            EXPECT_EQ(stepped.value(), whole.value());
        else
            EXPECT_EQ(stepped.error(), whole.error());
    }
}

TEST(DispatchEvents, EmitHandsNameAndPayloadOn) {
    Recorder recorder;
    const Dispatcher dispatcher = recorder.dispatcher();
    // The name uses the punctuation an event name may hold, slash, colon, underscore and hyphen,
    // whereas the space in "ListenBadName" is refused.
    ASSERT_TRUE(
        dispatcher.handle(R"({"id":1,"kind":"emit","event":"a/b:c_d-e","payload":"</script>"})", kAllowed));
    ASSERT_TRUE(dispatcher.handle(R"({"id":2,"kind":"emit","event":"no-payload"})", kAllowed));
    // The payload arrives as sent, with no escaping at this stage, and a missing payload is handed
    // on as null.
    EXPECT_EQ(recorder.events, (std::vector<std::pair<std::string, json>>{{"a/b:c_d-e", "</script>"},
                                                                          {"no-payload", nullptr}}));
}

// A page signal is heard whether it came before or during the wait; a page that emits names
// nobody watches (one per sample, say) leaves nothing behind.
TEST(PageSignalsKept, OnlyWatchedNamesAreKept) {
    using std::chrono::milliseconds;
    PageSignals signals;
    // Watching has to come before the signal: raise() keeps nothing for a name that is not watched
    // at that moment.
    signals.watch("ready");
    signals.watch("later");
    for (int n = 0; n < 1000; ++n) signals.raise("sample-" + std::to_string(n) + "-done");
    signals.raise("ready");
    // A wait of zero can succeed only because the signal was raised and kept beforehand.
    EXPECT_TRUE(signals.wait("ready", milliseconds(0)));

    // Raises the signal from another thread, normally while the wait below is already blocked.
    // Should the wait start late, the kept signal satisfies it all the same.
    std::thread page([&] {
        std::this_thread::sleep_for(milliseconds(50));
        signals.raise("later");
    });
    // The minute is an upper bound for slow machines, not the expected duration. An EXPECT is
    // needed here: an ASSERT would return past the join, and destroying a joinable std::thread
    // ends the process.
    EXPECT_TRUE(signals.wait("later", std::chrono::seconds(60)));
    page.join();

    // The name was raised in the loop above, before this call, so watching it now must not bring
    // that signal back.
    signals.watch("sample-7-done");
    EXPECT_FALSE(signals.wait("sample-7-done", milliseconds(0)))
        << "a name raised before it was watched was kept";
    // A name that was not watched simply times out with false.
    EXPECT_FALSE(signals.wait("never", milliseconds(0)));
}

TEST(EventScript, CarriesThePayloadAsAsciiJsonText) {
    const std::string script =
        event_delivery_script("loading-status", "é \"q\" \\ </script>\u2028", "0123456789abcdef");
    EXPECT_EQ(
        script,
        "if (typeof globalThis.__orvantaDeliver === 'function') globalThis.__orvantaDeliver("
        R"("0123456789abcdef", "{\"event\":\"loading-status\",\"payload\":\"\\u00e9 \\\"q\\\" \\\\ </script>\\u2028\"}");)");
    // Invalid UTF-8 from native code is repaired rather than thrown on.
    EXPECT_NO_THROW(event_delivery_script("x", std::string("\xff\xfe")));
}

// ---- The policy of compiled-in pages --------------------------------------------------------

const std::string kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http://localhost:8001; connect-src 'self' http://localhost:8001 "
    "ws://localhost:8001; font-src 'self' data:";

TEST(PagePolicyText, HashAndNonceGoToTheirDirectives) {
    SecurityPolicy security;
    security.content_security_policy = kPolicy;
    // The placeholder stands twice to show that every occurrence is replaced, and with the same
    // nonce, since the policy names just one.
    const std::string body = std::string("<style nonce=\"") + kStyleNoncePlaceholder +
                             "\"></style><style nonce=\"" + kStyleNoncePlaceholder + "\"></style>";
    // The hash is given without quotes; serving adds the single quotes that a policy source needs,
    // and the nonce- prefix for the nonce.
    const ServedPage served =
        serve_compiled_page(CompiledPage{body, "text/html", "sha256-abc="}, security, "NONCE+/=");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "<style nonce=\"NONCE+/=\"></style><style nonce=\"NONCE+/=\"></style>");
    // The hash ends up last in script-src and the nonce last in style-src, while the other
    // directives keep their text and order.
    EXPECT_EQ(
        served.content_security_policy,
        "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-abc='; style-src 'self' "
        "'unsafe-inline' 'nonce-NONCE+/='; img-src 'self' data: blob: http://localhost:8001; connect-src "
        "'self' http://localhost:8001 ws://localhost:8001; font-src 'self' data:");
}

TEST(PagePolicyText, PageWithoutScriptHashOrPlaceholderKeepsThePolicyExactly) {
    SecurityPolicy security;
    security.content_security_policy = kPolicy;
    // A nonce is passed in but must stay out of the policy, as the page has no placeholder to
    // carry it. This is more than tidiness: browsers ignore 'unsafe-inline' in a directive that
    // holds a nonce or a hash, so an unneeded one would block inline styles or scripts the page
    // relies on.
    const ServedPage served =
        serve_compiled_page(CompiledPage{"<p>Loading Orvanta...<br>", "text/html", ""}, security, "unused");
    EXPECT_EQ(served.content_security_policy, kPolicy);
    EXPECT_EQ(served.body, "<p>Loading Orvanta...<br>");
}

TEST(PagePolicyText, NoExtensionWhenSwitchedOff) {
    SecurityPolicy security;
    security.content_security_policy = kPolicy;
    // Turns off both halves together: the policy gets neither hash nor nonce, and the body keeps
    // its placeholder as it was.
    security.extend_policy_per_page = false;
    const std::string body = std::string("<style nonce=\"") + kStyleNoncePlaceholder + "\">";
    const ServedPage served =
        serve_compiled_page(CompiledPage{body, "text/html", "sha256-abc="}, security, "N");
    EXPECT_EQ(served.content_security_policy, kPolicy);
    EXPECT_EQ(served.body, body);
}

TEST(PagePolicyText, MissingDirectiveStartsFromDefaultSources) {
    // Once script-src exists, browsers stop falling back to default-src for scripts. The new
    // directive therefore starts with a copy of the default sources, 'self' and data:, before the
    // added one; with the hash alone, scripts from the page's own origin would be blocked.
    EXPECT_EQ(add_policy_source("default-src 'self' data:; img-src *", "script-src", "'sha256-x'"),
              "default-src 'self' data:; img-src *; script-src 'self' data: 'sha256-x'");
    // Without default-src there is nothing to copy, so the directive holds just the new source.
    // The closing semicolon of the input does not lead to an empty directive.
    EXPECT_EQ(add_policy_source("img-src *;", "style-src", "'nonce-n'"), "img-src *; style-src 'nonce-n'");
}

TEST(PagePolicyText, NotFoundIs404) {
    const ServedPage served = page_not_found("/nope.html");
    EXPECT_EQ(served.status, 404);
    EXPECT_EQ(served.body, "Not found: /nope.html\n");
}

TEST(StyleNonce, FreshBase64OfSixteenBytes) {
    auto first = make_style_nonce();
    auto second = make_style_nonce();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    // Base64 turns 15 of the 16 bytes into 20 characters and the last byte into two characters and
    // "==", which makes 24 with the padding starting at position 22.
    EXPECT_EQ(first.value().size(), 24u);
    EXPECT_EQ(first.value().substr(22), "==");
    // Two runs of 16 random bytes practically never agree, so equal values would mean the nonce is
    // being reused.
    EXPECT_NE(first.value(), second.value());
}

TEST(Base64, StandardAlphabetWithPadding) {
    // The inputs leave remainders of zero, one and two bytes, which give no, two and one padding
    // characters. The last row has bytes above 0x7f, which go wrong if char is treated as signed:
    // ff fe fd splits into 63, 63, 59 and 61, that is "//79".
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& [in, out] : table) EXPECT_EQ(base64_encode(in), out) << in;
}

// ---- What the relay and the shell exchange --------------------------------------------------

TEST(RelayChannel, PartIndexIsAWholeNumberBelowTheCount) {
    // The index arrives as a double, so it must be checked before it is converted: turning NaN, an
    // infinity or 1e300 into an integer is undefined in C++. Cutting off the fraction would also
    // make -0.5 pass as 0 and 1.999999 as 1.
    const struct {
        double index;
        std::optional<std::size_t> expected;
    } cases[] = {
        {0, 0},
        {2, 2},
        {3, std::nullopt},
        {-1, std::nullopt},
        {-0.5, std::nullopt},
        {0.5, std::nullopt},
        {1.999999, std::nullopt},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, std::nullopt},
    };
    // With three parts the valid indexes are 0, 1 and 2.
    for (const auto& c : cases) EXPECT_EQ(part_index(c.index, 3), c.expected) << c.index;
    // With no parts even index 0 is out of range.
    EXPECT_EQ(part_index(0, 0), std::nullopt);
}

TEST(RelayChannel, ARequestCountsOnlyWithTheShownDocumentsValue) {
    auto value = make_document_value();
    ASSERT_TRUE(value);
    // The value has a fixed length, which is what allows it to stand directly before the request
    // with no separator.
    ASSERT_EQ(value.value().size(), kDocumentValueLength);
    EXPECT_EQ(value.value().find_first_not_of("0123456789abcdef"), std::string::npos) << value.value();
    auto other = make_document_value();
    ASSERT_TRUE(other);
    EXPECT_NE(value.value(), other.value());

    const std::string request = R"({"id":1,"kind":"listen","event":"x"})";
    // The value is checked and cut off, leaving the request text exactly as the page wrote it.
    EXPECT_EQ(request_of_document(value.value() + request, value.value()), request);
    EXPECT_EQ(request_of_document(other.value() + request, value.value()), std::nullopt);
    EXPECT_EQ(request_of_document(request, value.value()), std::nullopt);
    // Shorter than the value itself, so it must be turned down without reading past its end.
    EXPECT_EQ(request_of_document(value.value().substr(0, 5), value.value()), std::nullopt);
    // Any text begins with an empty one, so a plain prefix test would let this request through;
    // the case has to be excluded on its own.
    EXPECT_EQ(request_of_document(request, ""), std::nullopt) << "no value yet: nothing counts";
}

RequestPiece piece(std::string text) {
    // The text moves to the heap before its address is taken. A short std::string keeps its
    // characters inside the object, so a pointer into the local parameter would dangle after the
    // return. The shared owner is handed over along with the pointer.
    auto held = std::make_shared<const std::string>(std::move(text));
    return RequestPiece(held, held->c_str());
}

TEST(RelayChannel, PiecesAreKeptUpToTheLimitThenGivenUp) {
    // The limit counts bytes over all kept pieces, not the number of pieces: 4 + 4 = 8 fits into
    // 10.
    RequestPieces pieces(10);
    EXPECT_TRUE(pieces.add(piece("abcd")));
    EXPECT_TRUE(pieces.add(piece("efgh")));
    EXPECT_FALSE(pieces.over_limit());
    // Hands over the kept pieces in order and leaves the store empty for the next request.
    std::vector<RequestPiece> kept = pieces.take();
    // The last part is appended by the caller and does not go through add(); joining then restores
    // the ten characters in order.
    kept.push_back(piece("ij"));
    EXPECT_EQ(join_pieces(kept), "abcdefghij");
    EXPECT_TRUE(pieces.empty());

    // Over the limit: what was kept goes at once, later pieces are dropped, and the request's
    // last part learns it; the next request starts afresh.
    EXPECT_TRUE(pieces.add(piece("abcdef")));
    // 6 + 5 = 11 is over the limit of 10.
    EXPECT_FALSE(pieces.add(piece("ghijk")));
    EXPECT_TRUE(pieces.empty());
    EXPECT_TRUE(pieces.over_limit());
    // A single byte would fit into the emptied store, but the request has already lost its
    // beginning, so the rest is dropped as well.
    EXPECT_FALSE(pieces.add(piece("x")));
    // Taking also clears the over-limit mark, so over_limit() has to be asked before take() or the
    // last part would not learn that the request was given up.
    EXPECT_TRUE(pieces.take().empty());
    EXPECT_FALSE(pieces.over_limit());
    // Exactly ten bytes are accepted: the limit itself is still allowed.
    EXPECT_TRUE(pieces.add(piece("0123456789")));
    EXPECT_EQ(pieces_too_large_error(kMaxRequestPiecesBytes),
              "page bridge request too large: its pieces hold more than 1073741824 bytes");
}

TEST(RelayChannel, ARefusedRequestIsReportedOnceAndKeepsNothing) {
    RequestPieces pieces;
    EXPECT_TRUE(pieces.add(piece("kept before the refusal")));
    // True means that this is the first refusal of the current request and should be reported;
    // what was kept is released at the same time.
    EXPECT_TRUE(pieces.refuse());
    EXPECT_TRUE(pieces.empty());
    // Further pieces of the same request find it already refused, so false keeps the caller from
    // reporting it again.
    EXPECT_FALSE(pieces.refuse());
    EXPECT_FALSE(pieces.add(piece("dropped")));
    EXPECT_TRUE(pieces.empty());
    // Called for its effect alone: it ends the refused request, and without it the next refusal
    // would return false and go unreported.
    pieces.take();  // the request's last part
    EXPECT_TRUE(pieces.refuse()) << "a new request is reported again";
}

}  // namespace
}  // namespace orvanta::shell::bridge
