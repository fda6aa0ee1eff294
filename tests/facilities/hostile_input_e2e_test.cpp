// SPDX-License-Identifier: MIT
// The real program under the test display, with a stand-in analysis server on localhost:8001
// whose interface is a hostile page: it reads special files, sends a request nested 80,000 levels
// deep straight through the relay's own event, opens 50,000-character links, sends arguments of
// every shape, and (run as the user nobody, since the tests run as root) writes to a FIFO and to
// a read-only file. Each time the program must answer every call and keep running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child.hpp"
#include "fixtures.hpp"

namespace orvanta::shell::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;
using orvanta::testing::ChildRun;
using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_until;
namespace fs = std::filesystem;

// What every hostile page starts with: attempt(f) gives { ok, value } or { ok, error }, and
// record(x) hands a finding to the stand-in server (which works even when the bridge does not).
constexpr const char* kPageHead = R"JS(
async function attempt(f) {
  try { return { ok: true, value: await f() }; }
  catch (e) { return { ok: false, error: String(e && e.message !== undefined ? e.message : e) }; }
}
function record(x) { return fetch('/record', { method: 'POST', body: JSON.stringify(x), keepalive: true }); }
record({ loaded: location.href });
)JS";

bool port_8001_free() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8001);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return !connected;
}

class HostileInput : public ::testing::Test {
protected:
    void TearDown() override {
        if (program_.pid > 0 && orvanta::testing::child_alive(program_)) {
            ::kill(program_.pid, SIGKILL);
            orvanta::testing::wait_child(program_, 10s);
        }
        std::ifstream pid_file(records_ / "server.pid");
        pid_t server = 0;
        if (pid_file >> server && server > 0) ::kill(server, SIGKILL);
    }

    fs::path folder() const { return folder_.path(); }

    // Lays out the program as shipped with the stand-in server beside it, serving `script` as
    // its page, and starts it (through setpriv as the user nobody when `as_nobody`).
    void start(const std::string& script, bool as_nobody = false) {
        ASSERT_TRUE(wait_until(port_8001_free, 120s)) << "another server holds port 8001";
        fs::permissions(folder(), fs::perms(0755));
        const fs::path backend = folder() / "binaries" / "backend";
        fs::create_directories(backend);
        fs::copy_file(HOSTILE_SERVER, backend / "orvanta_backend");
        fs::copy_file(ORVANTA_PROGRAM, folder() / "orvanta");
        for (const fs::path& writable : {records_, folder() / "appdata", folder() / "home"}) {
            fs::create_directories(writable);
            fs::permissions(writable, fs::perms(0777));
        }
        write_bytes(folder() / "page.html",
                    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                    "<p>hostile</p><script>" +
                        std::string(kPageHead) + script + "</script></body></html>");
        const std::vector<std::pair<std::string, std::string>> environment = {
            {"LOCALAPPDATA", (folder() / "appdata").string()},
            {"HOME", (folder() / "home").string()},
            {"XDG_CACHE_HOME", (folder() / "home" / "cache").string()},
            {"XDG_DATA_HOME", (folder() / "home" / "data").string()},
            {"XDG_CONFIG_HOME", (folder() / "home" / "config").string()},
            {"XDG_RUNTIME_DIR", (folder() / "home").string()},
            {"ORVANTA_HOSTILE_DIR", records_.string()},
            {"ORVANTA_HOSTILE_PAGE", (folder() / "page.html").string()}};
        const fs::path program = folder() / "orvanta";
        if (as_nobody) {
            const passwd* nobody = ::getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            program_ = orvanta::testing::start_child(
                "/usr/bin/setpriv",
                {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                 "--clear-groups", program.string()},
                environment, folder());
        } else {
            program_ = orvanta::testing::start_child(program, {}, environment, folder());
        }
    }

    // The page's final record ({ done: true, ... }); null when it never came or the program ended.
    json wait_for_findings() {
        json found;
        wait_until(
            [&] {
                for (const std::string& line : read_lines(records_ / "records.log")) {
                    const json record = json::parse(line, nullptr, false);
                    if (record.is_object() && record.value("done", false)) {
                        found = record;
                        return true;
                    }
                }
                // A program that died will never answer: no need to wait out the deadline.
                return !program_running();
            },
            180s);
        EXPECT_TRUE(found.is_object())
            << (program_running() ? "the page never finished" : "the program ended before the page finished")
            << "\nrecords:\n"
            << read_text(records_ / "records.log") << "stdout:\n"
            << read_text(program_.stdout_path) << "stderr:\n"
            << read_text(program_.stderr_path);
        return found;
    }

    // True while the program runs. A program that ended is reaped here (kill(pid, 0) would still
    // find it as a zombie) and its wait status kept.
    bool program_running() {
        if (program_.pid <= 0) return false;
        int status = 0;
        if (::waitpid(program_.pid, &status, WNOHANG) != program_.pid) return true;
        program_.pid = -1;
        ended_status_ = status;
        return false;
    }

    void expect_still_running() {
        EXPECT_TRUE(program_running()) << "the program ended (wait status " << ended_status_ << ")\nstderr:\n"
                                       << read_text(program_.stderr_path);
    }

    std::string stdout_text() const { return read_text(program_.stdout_path); }

private:
    TempFolder folder_;
    fs::path records_ = folder_.path() / "records";
    ChildRun program_;
    int ended_status_ = 0;
};

// The fs facility's error for `path` that is not a regular file.
std::string fs_refusal(const std::string& operation, const std::string& action, const std::string& path) {
    std::string text = "fs." + operation + ": cannot " + action + " \"";  // appended: GCC 12 -Wrestrict
    text += path;
    text += "\": ";
    text += path;
    text += " is not a regular file";
    return text;
}

TEST_F(HostileInput, SpecialFileReadsAnswerWhileTheShellGoesOn) {
    const fs::path fifo = folder() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    start("const fifo = " + json(fifo.string()).dump() + R"JS(;
(async () => {
  // Not awaited one by one: the next call is sent while the reads are still pending.
  const reads = [
    attempt(() => orvanta.invoke('read_text_file', { path: fifo })),
    attempt(() => orvanta.fs.readTextFile(fifo)),
    attempt(() => orvanta.fs.readFile('/dev/zero')),
  ];
  const second = attempt(() => orvanta.invoke('get_app_language'));
  await record({ done: true, reads: await Promise.all(reads), second: await second });
})();
)JS");
    const json findings = wait_for_findings();
    ASSERT_TRUE(findings.is_object());
    const std::string path = fifo.string();
    EXPECT_EQ(findings["reads"][0],
              json({{"ok", false}, {"error", "Failed to read file: " + path + " is not a regular file"}}));
    EXPECT_EQ(findings["reads"][1],
              json({{"ok", false}, {"error", fs_refusal("read_text_file", "read", path)}}));
    EXPECT_EQ(findings["reads"][2],
              json({{"ok", false}, {"error", fs_refusal("read_file", "read", "/dev/zero")}}));
    EXPECT_EQ(findings["second"], json({{"ok", true}, {"value", "fr"}}));
    const std::string out = stdout_text();
    EXPECT_NE(out.find("[Command] read_text_file: " + path + "\n  \u274C Error reading file: " + path +
                       " is not a regular file\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_fifo(fifo));
    expect_still_running();
}

TEST_F(HostileInput, DeepRequestAndLongLinksLeaveTheShellAnswering) {
    const fs::path record = folder() / "opened.txt";
    fs::create_directories(folder() / "bin");
    install_link_recorder(folder() / "bin", record);  // xdg-open for the program: it inherits PATH
    start(R"JS(
// Sent as the page script would, through the relay's own event, and answered on its reply event.
function raw(text, id) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ answered: false }), 60000);
    document.addEventListener('orvanta:reply', function on(event) {
      let answer;
      try { answer = JSON.parse(event.detail); } catch (e) { return; }
      if (answer.id !== id) return;
      clearTimeout(timer);
      document.removeEventListener('orvanta:reply', on);
      resolve({ answered: true, ok: answer.ok, error: answer.error });
    });
    document.dispatchEvent(new CustomEvent('orvanta:request', { detail: text }));
  });
}
(async () => {
  const deep = '['.repeat(80000) + ']'.repeat(80000);
  const r = { done: true };
  await record({ step: 'deep invoke' });
  r.deepInvoke = await raw('{"id":900001,"kind":"invoke","command":"get_app_language","args":' + deep + '}', 900001);
  await record({ step: 'deep emit', deepInvoke: r.deepInvoke });
  r.deepEmit = await raw('{"id":900002,"kind":"emit","event":"ping","payload":' + deep + '}', 900002);
  await record({ step: 'links' });
  r.longLink = await attempt(() => orvanta.shell.open('https://ab' + 'a'.repeat(50000)));
  r.longRefused = await attempt(() => orvanta.shell.open('ftp://ab' + 'a'.repeat(50000)));
  r.after = await attempt(() => orvanta.invoke('get_app_language'));
  await record(r);
})();
)JS");
    const json findings = wait_for_findings();
    ASSERT_TRUE(findings.is_object());
    const json too_deep = {{"answered", true},
                           {"ok", false},
                           {"error", "malformed page bridge request: nested deeper than 128 levels"}};
    EXPECT_EQ(findings["deepInvoke"], too_deep);
    EXPECT_EQ(findings["deepEmit"], too_deep);
    EXPECT_EQ(findings["longLink"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(findings["longRefused"]["ok"], false);
    EXPECT_NE(findings["longRefused"].value("error", "").find("is refused"), std::string::npos)
        << findings["longRefused"].dump().substr(0, 200);
    EXPECT_EQ(findings["after"], json({{"ok", true}, {"value", "fr"}}));
    EXPECT_TRUE(wait_until([&] { return !recorded_links(record).empty(); }, 20s));
    const std::vector<std::string> opened = recorded_links(record);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0] == "https://ab" + std::string(50000, 'a'))
        << "opened " << opened[0].size() << " characters";
    expect_still_running();
}

// File commands run on a worker thread, the others on the main thread; either way calls run one
// at a time in the order they came, and are answered in that order. Ten calls are sent at once
// behind a 40 MB write: each must see what the calls before it did, and the answers and the log
// lines must come in the order of the calls. The texts read back (a short one, sent as JSON text,
// and a long one, sent as it is) hold what JSON would have to escape (NUL, U+2028, quotes,
// backslashes, a byte-order mark, CR LF), which must arrive unchanged.
TEST_F(HostileInput, CallsAreAnsweredInTheOrderTheyCame) {
    const std::string small =
        "\xEF\xBB\xBF"
        "a\0b \xE2\x80\xA8 \"q\" \\ </script> \xF0\x9F\x98\x80\r\n"s;
    // Long texts travel as they are, short ones as JSON text: one of each.
    std::string long_text;
    // Just over the 16 KiB where texts go as they are: the findings are sent with keepalive,
    // which carries at most 64 KiB.
    while (long_text.size() < 17 * 1024) long_text += small;
    write_bytes(folder() / "small.txt", small);
    write_bytes(folder() / "long.txt", long_text);
    // Longer still: taken in parts of about 1 MiB, whose ends fall inside multi-byte characters.
    std::string huge;
    for (int i = 0; i < 350'000; ++i) huge += "\xC3\xA9\xF0\x9F\x98\x80z\xE2\x80\xA8";
    write_bytes(folder() / "huge.txt", huge);
    start("const DIR = " + json(folder().string()).dump() + ";\n" + R"JS(
(async () => {
  const big = 'x'.repeat(40 * 1000 * 1000);
  const order = [];
  // Every call's promise chain has the same length, so they settle in the order of the answers.
  const track = (label, f) => attempt(f).then((r) => { order.push(label); return r; });
  const results = await Promise.all([
    track('write', () => orvanta.invoke('write_text_file', { path: DIR + '/big.txt', content: big })),
    track('language', () => orvanta.invoke('get_app_language')),
    track('exists', () => orvanta.fs.exists(DIR + '/big.txt')),
    track('read', () => orvanta.invoke('read_text_file', { path: DIR + '/long.txt' })),
    track('missing', () => orvanta.invoke('read_text_file', { path: DIR + '/missing.txt' })),
    track('size', () => orvanta.window.innerSize()),
    track('unknown', () => orvanta.invoke('open_file')),
    track('set', () => orvanta.invoke('set_app_language', { language: 'en' })),
    track('language again', () => orvanta.invoke('get_app_language')),
    track('fs read', () => orvanta.fs.readTextFile(DIR + '/small.txt')),
    track('huge', () => orvanta.fs.readTextFile(DIR + '/huge.txt')),
    track('language last', () => orvanta.invoke('get_app_language')),
  ]);
  // Compared here: a record of several megabytes would not be sent.
  results[10].value = results[10].value === '\u00e9\u{1F600}z\u2028'.repeat(350000);
  await record({ done: true, order, results });
})();
)JS");
    const json findings = wait_for_findings();
    ASSERT_TRUE(findings.is_object());
    EXPECT_EQ(findings["order"], json({"write", "language", "exists", "read", "missing", "size", "unknown",
                                       "set", "language again", "fs read", "huge", "language last"}));
    const auto ok = [](const json& value) { return json({{"ok", true}, {"value", value}}); };
    const json& results = findings["results"];
    ASSERT_EQ(results.size(), 12u) << findings.dump().substr(0, 2000);
    EXPECT_EQ(results[0], ok(nullptr));
    EXPECT_EQ(results[1], ok("fr"));
    EXPECT_EQ(results[2], ok(true));
    EXPECT_TRUE(results[3] == ok(long_text)) << results[3].dump().substr(0, 400);
    EXPECT_EQ(results[4], json({{"ok", false},
                                {"error", "Failed to read file: No such file or directory (os error 2)"}}));
    EXPECT_TRUE(results[5]["ok"] == true && results[5]["value"]["width"].is_number()) << results[5].dump();
    EXPECT_EQ(results[6], json({{"ok", false}, {"error", "command open_file not found"}}));
    EXPECT_EQ(results[7], ok(nullptr));
    EXPECT_EQ(results[8], ok("en"));
    EXPECT_TRUE(results[9] == ok(small)) << results[9].dump();
    EXPECT_EQ(results[10], ok(true));
    EXPECT_EQ(results[11], ok("en"));
    EXPECT_EQ(fs::file_size(folder() / "big.txt"), 40'000'000u);

    const std::string out = stdout_text();
    const std::string dir = folder().string();
    const std::vector<std::string> lines = {
        "[Command] write_text_file: " + dir +
            "/big.txt (40000000 bytes)\n  \u2705 File written successfully\n",
        "[Command] read_text_file: " + dir +
            "/long.txt\n  \u2705 File read: " + std::to_string(long_text.size()) + " bytes\n",
        "[Command] read_text_file: " + dir +
            "/missing.txt\n  \u274C Error reading file: No such file or directory "
            "(os error 2)\n",
        "[Command] set_app_language: en\n"};
    std::size_t after = 0;
    for (const std::string& line : lines) {
        const std::size_t at = out.find(line, after);
        EXPECT_NE(at, std::string::npos)
            << "not found after position " << after << ": " << line << "\nstdout:\n"
            << out;
        if (at != std::string::npos) after = at + line.size();
    }
    expect_still_running();
}

// A text of more than 2^20 characters among a call's arguments leaves the page in pieces, cut
// every 2^20 characters but never inside a surrogate pair; what is written must be what the page
// held: a pair straddling the first cut, characters JSON escapes, two long texts in one call (the
// second one's pieces spliced after the first's), and base64 bytes.
TEST_F(HostileInput, LongTextsAreWrittenUnchanged) {
    start("const DIR = " + json(folder().string()).dump() + ";\n" + R"JS(
(async () => {
  const tricky = '"\\\u2028\u0000\u00e9\r\n<\/script>\u{1F600}';
  const a = 'a'.repeat((1 << 20) - 1) + '\u{1F600}' + tricky.repeat(200000);
  const b = tricky.repeat(150000) + 'z';
  const bytes = new Uint8Array(3 * 1000 * 1000);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7) & 255;
  const r = { done: true };
  r.command = await attempt(() => orvanta.invoke('write_text_file', { path: DIR + '/a.txt', content: a }));
  r.twoLong = await attempt(() => orvanta.invoke('write_text_file', { extra: a, path: DIR + '/b.txt', content: b }));
  r.fsText = await attempt(() => orvanta.fs.writeTextFile(DIR + '/c.txt', b));
  r.fsBytes = await attempt(() => orvanta.fs.writeFile(DIR + '/d.bin', bytes));
  r.after = await attempt(() => orvanta.invoke('get_app_language'));
  await record(r);
})();
)JS");
    const json findings = wait_for_findings();
    ASSERT_TRUE(findings.is_object());
    const json written = {{"ok", true}, {"value", nullptr}};
    EXPECT_EQ(findings["command"], written);
    EXPECT_EQ(findings["twoLong"], written);
    EXPECT_EQ(findings["fsText"], written);
    EXPECT_EQ(findings["fsBytes"], written);
    EXPECT_EQ(findings["after"], json({{"ok", true}, {"value", "fr"}}));

    const std::string tricky = "\"\\\xE2\x80\xA8\0\xC3\xA9\r\n</script>\xF0\x9F\x98\x80"s;
    std::string a(1024 * 1024 - 1, 'a');
    a += "\xF0\x9F\x98\x80";
    std::string b;
    for (int i = 0; i < 200'000; ++i) a += tricky;
    for (int i = 0; i < 150'000; ++i) b += tricky;
    b += "z";
    std::string bytes(3'000'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) & 255);
    // Compared without printing: a failure would otherwise print megabytes.
    EXPECT_TRUE(read_bytes(folder() / "a.txt") == a) << "a.txt differs";
    EXPECT_TRUE(read_bytes(folder() / "b.txt") == b) << "b.txt differs";
    EXPECT_TRUE(read_bytes(folder() / "c.txt") == b) << "c.txt differs";
    EXPECT_TRUE(read_bytes(folder() / "d.bin") == bytes) << "d.bin differs";
    expect_still_running();
}

TEST_F(HostileInput, ArgumentsOfAnyShapeAreAnsweredNameFirst) {
    start(R"JS(
(async () => {
  const r = { done: true };
  r.languageNumber = await attempt(() => orvanta.invoke('get_app_language', 5));
  r.languageArray = await attempt(() => orvanta.invoke('get_app_language', []));
  r.unknownNumber = await attempt(() => orvanta.invoke('open_file', 5));
  r.unknownText = await attempt(() => orvanta.invoke('open_file', 'x'));
  r.readArray = await attempt(() => orvanta.invoke('read_text_file', []));
  r.writeText = await attempt(() => orvanta.invoke('write_text_file', 'x'));
  await record(r);
})();
)JS");
    const json findings = wait_for_findings();
    ASSERT_TRUE(findings.is_object());
    const auto error = [](const std::string& text) { return json({{"ok", false}, {"error", text}}); };
    EXPECT_EQ(findings["languageNumber"], json({{"ok", true}, {"value", "fr"}}));
    EXPECT_EQ(findings["languageArray"], json({{"ok", true}, {"value", "fr"}}));
    EXPECT_EQ(findings["unknownNumber"], error("command open_file not found"));
    EXPECT_EQ(findings["unknownText"], error("command open_file not found"));
    EXPECT_EQ(findings["readArray"], error("command read_text_file missing required key path"));
    EXPECT_EQ(findings["writeText"], error("command write_text_file missing required key path"));
    expect_still_running();
}

// Root may write anything, so the program runs as the user nobody here.
TEST_F(HostileInput, WritesRefusedAsAPlainWriteWouldBe) {
    const fs::path data = folder() / "data";
    const fs::path locked = folder() / "locked";
    fs::create_directories(data);
    fs::create_directories(locked);
    ASSERT_EQ(::mkfifo((data / "fifo").c_str(), 0666), 0);
    write_bytes(data / "read-only.txt", "old");
    write_bytes(locked / "writable.txt", "old");
    fs::permissions(data / "read-only.txt", fs::perms(0444));
    fs::permissions(data, fs::perms(0777));
    fs::permissions(locked / "writable.txt", fs::perms(0666));
    fs::permissions(locked, fs::perms(0555));
    const std::string fifo = (data / "fifo").string();
    const std::string read_only = (data / "read-only.txt").string();
    const json paths = {
        {"fifo", fifo}, {"readOnly", read_only}, {"writable", (locked / "writable.txt").string()}};
    start("const p = " + paths.dump() + R"JS(;
(async () => {
  const r = { done: true };
  r.fifoCommand = await attempt(() => orvanta.invoke('write_text_file', { path: p.fifo, content: 'x' }));
  r.fifoFs = await attempt(() => orvanta.fs.writeTextFile(p.fifo, 'x'));
  r.readOnlyCommand = await attempt(() => orvanta.invoke('write_text_file', { path: p.readOnly, content: 'new' }));
  r.readOnlyFs = await attempt(() => orvanta.fs.writeTextFile(p.readOnly, 'new'));
  r.lockedFolder = await attempt(() => orvanta.invoke('write_text_file', { path: p.writable, content: 'new' }));
  await record(r);
})();
)JS",
          /*as_nobody=*/true);
    const json findings = wait_for_findings();
    ASSERT_TRUE(findings.is_object());
    const auto error = [](const std::string& text) { return json({{"ok", false}, {"error", text}}); };
    EXPECT_EQ(findings["fifoCommand"], error("Failed to write file: " + fifo + " is not a regular file"));
    EXPECT_EQ(findings["fifoFs"], error(fs_refusal("write_text_file", "write", fifo)));
    EXPECT_EQ(findings["readOnlyCommand"], error("Failed to write file: Permission denied (os error 13)"));
    EXPECT_EQ(findings["readOnlyFs"], error("fs.write_text_file: cannot write \"" + read_only +
                                            "\": Permission denied (os error 13)"));
    EXPECT_EQ(findings["lockedFolder"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(fs::is_fifo(data / "fifo"));
    EXPECT_EQ(read_bytes(data / "read-only.txt"), "old");
    EXPECT_EQ(read_bytes(locked / "writable.txt"), "new");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(data)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fifo", "read-only.txt"})) << "a temporary file was left";
    expect_still_running();
}

}  // namespace
}  // namespace orvanta::shell::testing
