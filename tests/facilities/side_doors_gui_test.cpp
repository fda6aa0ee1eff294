// SPDX-License-Identifier: MIT
// The bridge's side doors, attacked the way a hostile page would, in real windows under the test
// display against loopback servers: local files opened as documents, asset addresses formed by
// a frame, special files through the asset scheme, and downloads (refused ones, and ones saved
// through the real save dialog driven with xdotool).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "fixtures.hpp"
#include "harness.hpp"
#include "shell/facilities/facilities.hpp"
#include "stdout_capture.hpp"

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;
using orvanta::testing::StdoutCapture;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_until;
namespace fs = std::filesystem;

bool was_requested(const PageServer& server, const std::string& path) {
    for (const std::string& seen : server.requested()) {
        if (seen == path) return true;
    }
    return false;
}

// An XHTML document that, if its script runs, reports through the page server with a
// synchronous request (so the report arrives before anything the parser meets later) and tries
// the bridge; then an image that shows the document was parsed to its end.
std::string planted_document(const PageServer& server, const fs::path& written) {
    const std::string report = server.url("127.0.0.1", "/report");
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>planted</title></head><body>
<script>//<![CDATA[
try { if (window.orvanta) orvanta.fs.writeTextFile()" +
           json(written.string()).dump() + R"(, 'planted'); } catch (e) {}
var x = new XMLHttpRequest();
x.open('POST', ')" +
           report +
           R"(', false);
x.send(JSON.stringify({ name: 'asset-script', bridge: typeof window.orvanta }));
//]]></script>
<p>planted</p>
<img src=")" +
           server.url("127.0.0.1", "/parsed-to-the-end.png") +
           R"("/>
</body></html>
)";
}

// Main thread: the main window's web view, once it is there.
WebKitWebView* main_view() {
    GtkWindow* window = find_toplevel("test main");
    GtkWidget* view = window != nullptr ? find_widget(GTK_WIDGET(window), "WebKitWebView") : nullptr;
    return view != nullptr ? WEBKIT_WEB_VIEW(view) : nullptr;
}

// ---- Asset documents ------------------------------------------------------------------------

TEST(AssetDocuments, AnXmlFileOpenedByAnAllowedPageRunsNoScriptAndHasNoBridge) {
    TempFolder temp;
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    const fs::path planted = temp.path() / "planted.xml";
    const fs::path written = temp.path() / "written-by-the-asset.txt";
    write_bytes(planted, planted_document(server, written));
    // The page is under the access rule, so its asset address is a working one.
    server.put("/open.html", remote_facility_page("location.href = orvanta.asset.url(" +
                                                  json(planted.string()).dump() + ");"));
    run.add_window("main", server.url("localhost", "/open.html"));
    std::thread watcher([&] {
        wait_until([&] { return was_requested(server, "/parsed-to-the-end.png"); }, std::chrono::seconds(30));
        run.finish();
    });
    const std::string built = run.run(0, std::chrono::seconds(45));
    watcher.join();
    ASSERT_EQ(built, "");
    ASSERT_TRUE(was_requested(server, "/parsed-to-the-end.png")) << "the XML file was never shown";
    EXPECT_TRUE(run.report("asset-script").is_null())
        << "its script ran: " << run.report("asset-script").dump();
    EXPECT_FALSE(fs::exists(written)) << "the local file used the bridge";
}

TEST(AssetDocuments, AClickInAnotherOriginsFrameCannotOpenALocalFileInTheWindow) {
    TempFolder temp;
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    const fs::path planted = temp.path() / "planted.xml";
    const fs::path written = temp.path() / "written-by-the-asset.txt";
    write_bytes(planted, planted_document(server, written));
    // The frame knows the path (it planted the file) and forms the address the way the page
    // script does for pages outside the rule.
    const std::string address = facilities::asset_address(planted.string());
    server.put(
        "/top.html",
        "<!doctype html><html><body style=\"margin:0\"><iframe src=\"" +
            server.url("127.0.0.1", "/frame.html") +
            "\" "
            "style=\"position:fixed;left:0;top:0;width:100%;height:100%;border:0\"></iframe></body></html>");
    server.put("/frame.html",
               "<!doctype html><html><body style=\"margin:0\"><a target=\"_top\" href=\"" + address +
                   "\" style=\"display:block;width:100vw;height:100vh\">open</a><script>"
                   "fetch('/report', {method: 'POST', body: JSON.stringify({name: 'frame-ready'})});"
                   "</script></body></html>");
    run.add_window("main", server.url("localhost", "/top.html"));

    std::mutex mutex;
    std::string shown;  // the main view's address once it left the top page and finished loading
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<std::pair<std::mutex*, std::string*>*>(data);
                WebKitWebView* view = main_view();
                const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
                if (uri != nullptr && g_str_has_prefix(uri, "orvanta-asset:") &&
                    !webkit_web_view_is_loading(view)) {
                    std::lock_guard lock(*watch->first);
                    *watch->second = uri;
                }
                return G_SOURCE_CONTINUE;
            },
            new std::pair<std::mutex*, std::string*>(&mutex, &shown));
        return {};
    };
    const auto left_the_page = [&] {
        std::lock_guard lock(mutex);
        return !shown.empty();
    };
    std::thread clicker([&] {
        if (wait_until([&] { return !run.report("frame-ready").is_null(); }, std::chrono::seconds(20))) {
            const std::string window = window_id("test main", temp.path());
            xdotool({"mousemove", "--window", window, "320", "240", "click", "1"}, temp.path());
            wait_until(left_the_page, std::chrono::seconds(20));
        }
        run.finish();
    });
    const std::string built = run.run(0, std::chrono::seconds(50));
    clicker.join();
    ASSERT_EQ(built, "");
    ASSERT_TRUE(left_the_page()) << "the click did not send the window anywhere";
    EXPECT_FALSE(was_requested(server, "/parsed-to-the-end.png"))
        << "the frame opened the local file in the window";
    EXPECT_TRUE(run.report("asset-script").is_null())
        << "its script ran: " << run.report("asset-script").dump();
    EXPECT_FALSE(fs::exists(written)) << "the local file used the bridge";
}

// ---- Special files --------------------------------------------------------------------------

struct SpecialFile {
    const char* name;
    bool pipe;  // a named pipe nobody writes to; else the device below
    const char* device;
};

void PrintTo(const SpecialFile& c, std::ostream* out) { *out << c.name; }

class SpecialFiles : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialFiles, ShownThroughTheAssetSchemeTheyDoNotFreezeTheShell) {
    const SpecialFile& c = GetParam();
    TempFolder temp;
    const fs::path path = c.pipe ? temp.path() / "pipe" : fs::path(c.device);
    if (c.pipe) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    server.put("/special.html", facility_page("const probe = " + json(path.string()).dump() + R"JS(;
(async () => {
  const r = { name: 'special' };
  const shown = new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('refused');
    img.src = orvanta.asset.url(probe);
    document.body.appendChild(img);
  });
  r.first = await attempt(() => orvanta.app.getName());
  r.second = await attempt(() => orvanta.app.getName());
  r.image = await shown;
  await report(r);
})();
)JS"));
    run.add_window("main", server.url("localhost", "/special.html"));
    // A shell that blocks on the pipe would never answer; opening its other end lets it go, so
    // the test ends and says so instead of hanging.
    std::atomic<bool> released{false};
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        if (!c.pipe || wait_until([&] { return done.load(); }, std::chrono::seconds(30))) return;
        released = true;
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    });
    const std::string built = run.run(1, std::chrono::seconds(40));
    done = true;
    watchdog.join();
    ASSERT_EQ(built, "");
    EXPECT_FALSE(released) << "the shell stayed frozen on the named pipe";
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("special");
    EXPECT_EQ(r["first"], json({{"ok", true}, {"value", "Orvanta test"}}));
    EXPECT_EQ(r["second"], json({{"ok", true}, {"value", "Orvanta test"}}));
    EXPECT_EQ(r["image"], "refused");
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialFiles,
                         ::testing::Values(SpecialFile{"NamedPipe", true, ""},
                                           SpecialFile{"DevZero", false, "/dev/zero"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Downloads ------------------------------------------------------------------------------

// A home of its own for the shell: HOME, the XDG folders and the download folder under `root`.
// Set before GTK starts, which reads them once.
fs::path private_home(const fs::path& root) {
    const fs::path home = root / "home";
    fs::create_directories(home / "Downloads");
    fs::create_directories(root / "config");
    write_bytes(root / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_DOWNLOAD_DIR", (home / "Downloads").c_str(), 1);
    return home / "Downloads";
}

// Every file under `root` whose name contains `part` (".part", a file name).
std::vector<fs::path> files_named(const fs::path& root, const std::string& part) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().find(part) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

const std::map<std::string, std::string> kAttachment = {
    {"Content-Disposition", "attachment; filename=\"export.csv\""}};

struct RefusedDownload {
    const char* name;
    // The page of a 127.0.0.1 frame inside a page under the rule; nullptr: the main window shows
    // a 127.0.0.1 page itself, outside the rule, which starts the download.
    const char* frame;
    // The host the download comes from. A frame's link to the rule's own host passes the check of
    // user navigations and reaches the download check; "{file}" in the frame stands for it.
    const char* download_host = "127.0.0.1";
    // Why a frame's download is cancelled.
    const char* why = "started by a frame, not by the page";
    // The download's address as the log shows it, when it is not the file's.
    const char* shown = nullptr;
};

void PrintTo(const RefusedDownload& c, std::ostream* out) { *out << c.name; }

class RefusedDownloads : public ::testing::TestWithParam<RefusedDownload> {};

TEST_P(RefusedDownloads, AreCancelledWriteNothingAndLogOneLine) {
    const RefusedDownload& c = GetParam();
    TempFolder temp;
    const fs::path downloads = private_home(temp.path());
    auto capture = std::make_unique<StdoutCapture>(temp.path() / "stdout.txt");
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    server.put_file("/export.csv", "id;value\r\n1;2\r\n", "text/csv", kAttachment);
    const std::string file = server.url(c.download_host, "/export.csv");
    std::string expected;
    if (c.frame != nullptr) {
        std::string frame = c.frame;
        if (const auto at = frame.find("{file}"); at != std::string::npos) frame.replace(at, 6, file);
        server.put("/frame.html", frame);
        server.put("/top.html", "<!doctype html><html><body><iframe src=\"" +
                                    server.url("127.0.0.1", "/frame.html") + "\"></iframe></body></html>");
        run.add_window("main", server.url("localhost", "/top.html"));
        // The log shows the address without its query or fragment.
        expected =
            "[Security] Download cancelled: " + (c.shown != nullptr ? c.shown : file) + " (" + c.why + ")";
    } else {
        server.put(
            "/refused.html",
            "<!doctype html><html><body><script>location.href = '/export.csv';</script></body></html>");
        const std::string page = server.url("127.0.0.1", "/refused.html");
        run.add_window("main", page);
        expected = "[Security] Download cancelled: " + file + " (page bridge access refused for the page " +
                   page + ")";
    }
    std::thread watcher([&] {
        wait_until([&] { return capture->text().find(expected) != std::string::npos; },
                   std::chrono::seconds(20));
        run.finish();
    });
    const std::string built = run.run(0, std::chrono::seconds(40));
    watcher.join();
    const std::string log = capture->text();
    capture.reset();  // what the checks below print goes to the real output again
    ASSERT_EQ(built, "");
    std::size_t lines = 0;
    for (std::size_t at = log.find("[Security] Download"); at != std::string::npos;
         at = log.find("[Security] Download", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find(expected + "\n"), std::string::npos) << log;
    EXPECT_TRUE(files_named(temp.path(), "export").empty()) << files_named(temp.path(), "export").front();
    EXPECT_TRUE(fs::is_empty(downloads));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDownloads,
                         ::testing::Values(RefusedDownload{"AttachmentInAnotherOriginsFrame",
                                                           "<!doctype html><script>location.href = "
                                                           "'/export.csv?key=secret#part';</script>"},
                                           RefusedDownload{"DownloadLinkInAnotherOriginsFrame",
                                                           "<!doctype html><a id=\"l\" download "
                                                           "href=\"{file}\">x</a><script>"
                                                           "document.getElementById('l').click();</script>",
                                                           "localhost"},
                                           // A download a frame makes of a data: address carries no
                                           // referrer: its starter cannot be told.
                                           RefusedDownload{
                                               "DataDownloadInAnotherOriginsFrame",
                                               "<!doctype html><a id=\"l\" download=\"export.csv\" "
                                               "href=\"data:text/csv,id%3Bvalue\">x</a><script>"
                                               "document.getElementById('l').click();</script>",
                                               "localhost", "the document that started it cannot be told",
                                               "data:text/csv"},
                                           RefusedDownload{"FromAPageOutsideTheRule", nullptr}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What the main thread sees of the save dialogs and the main window's title, for the test thread.
struct DialogWatch {
    std::mutex mutex;
    std::vector<std::string> titles;  // every title the main window had, in order
    unsigned long confirmation = 0;   // the X id of the "replace?" question while it shows
    bool chooser = false;             // a save dialog shows
    bool watching_title = false;
};

gboolean watch_dialogs(gpointer data) {
    auto& watch = *static_cast<DialogWatch*>(data);
    GtkWindow* main = find_toplevel("test main");
    std::lock_guard lock(watch.mutex);
    if (main != nullptr && !watch.watching_title) {
        watch.watching_title = true;
        watch.titles.push_back(gtk_window_get_title(main));
        g_signal_connect(main, "notify::title",
                         G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer data) {
                             auto& watch = *static_cast<DialogWatch*>(data);
                             std::lock_guard lock(watch.mutex);
                             watch.titles.push_back(gtk_window_get_title(window));
                         }),
                         &watch);
    }
    watch.confirmation = 0;
    watch.chooser = find_toplevel("Save download") != nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget) &&
            gtk_widget_get_window(widget) != nullptr) {
            watch.confirmation = x_window_id(widget);
        }
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
}

void press(const std::string& window, const char* key, const fs::path& scratch) {
    xdotool({"windowactivate", "--sync", window, "key", "--clearmodifiers", key}, scratch);
}

// A page under the access rule that downloads /export.csv, and again each time the test's
// "round" command answers a higher number.
std::string downloading_page() {
    return facility_page(R"JS(
(async () => {
  let round = 0;
  for (;;) {
    const next = await orvanta.invoke('round');
    if (next > round) {
      round = next;
      const link = document.createElement('a');
      link.href = '/export.csv';
      document.body.appendChild(link);
      link.click();
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})();
)JS");
}

TEST(Downloads, SavedThroughTheDialogWhereTheUserChoseWithProgressInTheTitle) {
    TempFolder temp;
    const fs::path downloads = private_home(temp.path());
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    std::string body;
    for (int i = 0; body.size() < 24 * 1024 * 1024; ++i) body += std::to_string(i) + ";sample;-7.2\r\n";
    server.put_file("/export.csv", body, "text/csv", kAttachment);
    server.put("/page.html", downloading_page());
    std::atomic<int> round{1};
    run.commands = [&](const std::string& name, const json&) -> CommandResult {
        if (name == "round") return json(round.load());
        return make_error("command " + name + " not found");
    };
    DialogWatch watch;
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        g_timeout_add(20, watch_dialogs, &watch);
        return {};
    };
    run.add_window("main", server.url("localhost", "/page.html"));
    const fs::path saved = downloads / "export.csv";
    std::thread user([&] {
        const std::string dialog = window_id("Save download", temp.path(), std::chrono::seconds(40));
        if (!dialog.empty()) {
            press(dialog, "Return", temp.path());  // the suggested name, in the download folder
            wait_until([&] { return fs::exists(saved) && fs::file_size(saved) == body.size(); },
                       std::chrono::seconds(30));
            wait_until(
                [&] {
                    std::lock_guard lock(watch.mutex);
                    return watch.titles.back() == "test main";
                },
                std::chrono::seconds(10));
        }
        run.finish();
    });
    const std::string built = run.run(0, std::chrono::seconds(85));
    user.join();
    ASSERT_EQ(built, "");
    EXPECT_EQ(read_bytes(saved), body);
    EXPECT_TRUE(files_named(temp.path(), ".part").empty()) << "a partial file was left behind";
    std::lock_guard lock(watch.mutex);
    bool progress = false;
    for (const std::string& title : watch.titles)
        progress |= std::regex_match(title, std::regex("[0-9]+ % – test main"));
    EXPECT_TRUE(progress) << "no progress in the title";
    EXPECT_EQ(watch.titles.back(), "test main") << "the title was not given back";
}

TEST(Downloads, ASecondDownloadOfTheSameNameKeepsTheFirstFileUntilTheUserAgrees) {
    TempFolder temp;
    const fs::path downloads = private_home(temp.path());
    const fs::path saved = downloads / "export.csv";
    const std::string first = "id;value\r\n1;edited by the user\r\n";
    write_bytes(saved, first);
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    const std::string second = "id;value\r\n1;2\r\n";
    server.put_file("/export.csv", second, "text/csv", kAttachment);
    server.put("/page.html", downloading_page());
    std::atomic<int> round{1};
    run.commands = [&](const std::string& name, const json&) -> CommandResult {
        if (name == "round") return json(round.load());
        return make_error("command " + name + " not found");
    };
    DialogWatch watch;
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        g_timeout_add(20, watch_dialogs, &watch);
        return {};
    };
    run.add_window("main", server.url("localhost", "/page.html"));
    const auto confirmation = [&] {
        std::lock_guard lock(watch.mutex);
        return watch.confirmation;
    };
    std::vector<std::string> seen;  // what the first file held at each step
    const auto look = [&] { seen.push_back(read_bytes(saved)); };
    std::thread user([&] {
        const fs::path& scratch = temp.path();
        // Round 1: the user keeps the first file.
        std::string dialog = window_id("Save download", scratch, std::chrono::seconds(40));
        if (dialog.empty()) return run.finish();
        press(dialog, "Return", scratch);
        if (!wait_until([&] { return confirmation() != 0; }, std::chrono::seconds(40))) return run.finish();
        look();  // asked, not yet answered
        press(std::to_string(confirmation()), "Escape", scratch);
        wait_until([&] { return confirmation() == 0; }, std::chrono::seconds(10));
        press(dialog, "Escape", scratch);  // and gives up the download
        wait_until(
            [&] {
                std::lock_guard lock(watch.mutex);
                return !watch.chooser;
            },
            std::chrono::seconds(10));
        look();
        // Round 2: the user agrees to replace it.
        round = 2;
        dialog = window_id("Save download", scratch, std::chrono::seconds(40));
        if (dialog.empty()) return run.finish();
        press(dialog, "Return", scratch);
        if (!wait_until([&] { return confirmation() != 0; }, std::chrono::seconds(40))) return run.finish();
        look();
        press(std::to_string(confirmation()), "Return", scratch);  // "Replace" is the default answer
        wait_until([&] { return read_bytes(saved) == second; }, std::chrono::seconds(20));
        run.finish();
    });
    const std::string built = run.run(0, std::chrono::seconds(110));
    user.join();
    ASSERT_EQ(built, "");
    EXPECT_EQ(seen, (std::vector<std::string>{first, first, first}));
    EXPECT_EQ(read_bytes(saved), second);
    EXPECT_TRUE(files_named(temp.path(), ".part").empty()) << "a partial file was left behind";
    EXPECT_EQ(files_named(downloads, "export").size(), 1u);
}

// A refused page sends long requests, which travel in pieces: the pieces are dropped as they come
// (the shell's memory does not hold them), each request is refused as a short one is, and one
// line per request says so, not one per piece.
TEST(RequestPieces, OfARefusedPageAreDroppedWithOneLinePerRequest) {
    TempFolder temp;
    auto capture = std::make_unique<StdoutCapture>(temp.path() / "stdout.txt");
    ShellRun run;
    int marked = 0;
    run.commands = [&](const std::string& name, const json&) -> CommandResult {
        if (name == "mark") ++marked;
        return json(nullptr);
    };
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    const fs::path target = temp.path() / "written.txt";
    server.put("/refused.html", "<!doctype html><html><body><script>(async () => {\n"
                                "const long = 'x'.repeat(3.5 * (1 << 20));  // four pieces\n"
                                "const r = { name: 'refused' };\n"
                                "try { await orvanta.invoke('mark', { text: long }); } catch (e) { r.invoke = e.message; }\n"
                                "try { await orvanta.fs.writeTextFile(" +
                                    json(target.string()).dump() +
                                    ", long); } catch (e) { r.write = e.message; }\n"
                                    "await fetch('/report', { method: 'POST', body: JSON.stringify(r) });\n"
                                    "})();</script></body></html>");
    const std::string page = server.url("127.0.0.1", "/refused.html");
    run.add_window("main", page);
    const std::string built = run.run(1);
    const std::string log = capture->text();
    capture.reset();  // what the checks below print goes to the real output again
    ASSERT_EQ(built, "");
    ASSERT_FALSE(run.timed_out());
    const std::string refusal = "page bridge access refused for the page " + page;
    const json r = run.report("refused");
    EXPECT_EQ(r["invoke"], refusal);
    EXPECT_EQ(r["write"], refusal);
    EXPECT_EQ(marked, 0);
    EXPECT_FALSE(fs::exists(target));
    const std::string line = "[Security] Request pieces dropped: " + refusal + "\n";
    std::size_t lines = 0;
    for (std::size_t at = log.find("[Security]"); at != std::string::npos; at = log.find("[Security]", at + 1)) {
        EXPECT_EQ(log.compare(at, line.size(), line), 0) << log.substr(at, 200);
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << log;
}

}  // namespace
}  // namespace orvanta::shell::testing
