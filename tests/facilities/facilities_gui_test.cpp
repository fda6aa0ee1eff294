// SPDX-License-Identifier: MIT
// The built-in facilities through the real page bridge, in real windows under the test display:
// the file system on a temp folder, local files shown through the asset scheme, the link table
// with a recorder in place of xdg-open, the refusals, the absent facilities, window queries
// against GTK's own figures, file dialogs cancelled by a key press, and the access rule.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "fixtures.hpp"
#include "harness.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_until;
namespace fs = std::filesystem;

// ---- File system ------------------------------------------------------------------------------

struct FsCase {
    std::string name;
    std::string call;   // the function under orvanta.fs
    json args;          // its positional arguments
    json value;         // the expected answer when `error` is empty
    std::string error;  // the expected error text, exactly
};

std::vector<FsCase> fs_cases(const fs::path& root) {
    const auto p = [&](const std::string& relative) { return (root / relative).string(); };
    const auto q = [&](const std::string& relative) {
        std::string text(1, '"');  // appended: GCC 12 -O2 warns wrongly (-Wrestrict) on "\"" + text
        text += p(relative);
        text += '"';
        return text;
    };
    json all_bytes = json::array();
    for (int i = 0; i < 256; ++i) all_bytes.push_back(i);
    const std::string enoent = "No such file or directory (os error 2)";
    // In order: each case sees what the earlier ones did.
    return {
        {"read_dir",
         "readDir",
         {p("")},
         json::array({{{"name", "a.txt"}, {"kind", "file"}},
                      {{"name", "bad.txt"}, {"kind", "file"}},
                      {{"name", "bin.dat"}, {"kind", "file"}},
                      {{"name", "sub"}, {"kind", "directory"}}}),
         ""},
        {"read_dir on a file",
         "readDir",
         {p("a.txt")},
         nullptr,
         "fs.read_dir: cannot list " + q("a.txt") + ": Not a directory (os error 20)"},
        {"read_file", "readFile", {p("bin.dat")}, {{"bytes", all_bytes}}, ""},
        {"read_file missing",
         "readFile",
         {p("missing")},
         nullptr,
         "fs.read_file: cannot read " + q("missing") + ": " + enoent},
        {"read_text_file", "readTextFile", {p("a.txt")}, "h\u00e9llo \u2713\r\n", ""},
        {"read_text_file not UTF-8",
         "readTextFile",
         {p("bad.txt")},
         nullptr,
         "fs.read_text_file: cannot read " + q("bad.txt") + ": stream did not contain valid UTF-8"},
        {"write_file", "writeFile", {p("out.bin"), {0, 1, 2, 254, 255}}, nullptr, ""},
        {"write_file missing folder",
         "writeFile",
         {p("nofolder/x.bin"), {1}},
         nullptr,
         "fs.write_file: cannot write " + q("nofolder/x.bin") + ": " + enoent},
        {"write_text_file", "writeTextFile", {p("out.txt"), "written \u2713"}, nullptr, ""},
        {"write_text_file NUL in path",
         "writeTextFile",
         {p("x") + std::string(1, '\0') + "y", "no"},
         nullptr,
         "fs.write_text_file: `path` contains a NUL character"},
        {"copy_file", "copyFile", {p("a.txt"), p("copy.txt")}, nullptr, ""},
        {"copy_file missing source",
         "copyFile",
         {p("missing"), p("copy2.txt")},
         nullptr,
         "fs.copy_file: cannot read " + q("missing") + ": " + enoent},
        {"create_dir", "createDir", {p("new")}, nullptr, ""},
        {"create_dir recursive", "createDir", {p("deep/er/est"), {{"recursive", true}}}, nullptr, ""},
        {"create_dir existing",
         "createDir",
         {p("new")},
         nullptr,
         "fs.create_dir: cannot create the folder " + q("new") + ": File exists (os error 17)"},
        {"create_dir missing parent",
         "createDir",
         {p("nope/child")},
         nullptr,
         "fs.create_dir: cannot create the folder " + q("nope/child") + ": " + enoent},
        {"remove_dir", "removeDir", {p("new")}, nullptr, ""},
        {"remove_dir recursive", "removeDir", {p("deep"), {{"recursive", true}}}, nullptr, ""},
        {"remove_dir not empty",
         "removeDir",
         {p("sub")},
         nullptr,
         "fs.remove_dir: cannot remove the folder " + q("sub") + ": Directory not empty (os error 39)"},
        {"remove_file", "removeFile", {p("copy.txt")}, nullptr, ""},
        {"remove_file on a folder",
         "removeFile",
         {p("sub")},
         nullptr,
         "fs.remove_file: cannot remove " + q("sub") + ": Is a directory (os error 21)"},
        {"rename", "rename", {p("out.txt"), p("renamed.txt")}, nullptr, ""},
        {"rename missing",
         "rename",
         {p("missing"), p("other")},
         nullptr,
         "fs.rename: cannot rename " + q("missing") + ": " + enoent},
        {"exists", "exists", {p("a.txt")}, true, ""},
        {"exists missing", "exists", {p("missing")}, false, ""},
        {"exists NUL in path",
         "exists",
         {p("a.txt") + std::string(1, '\0')},
         nullptr,
         "fs.exists: `path` contains a NUL character"},
    };
}

TEST(FileSystemFacility, EachOperationSucceedsAndFailsWithItsErrorText) {
    TempFolder temp;
    const fs::path root = temp.path();
    write_bytes(root / "a.txt", "h\u00e9llo \u2713\r\n");
    write_bytes(root / "bad.txt", "\xff\xfe not text");
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    write_bytes(root / "bin.dat", all_bytes);
    fs::create_directory(root / "sub");
    write_bytes(root / "sub" / "x.txt", "x");

    const std::vector<FsCase> cases = fs_cases(root);
    json table = json::array();
    for (const FsCase& c : cases) table.push_back({{"name", c.name}, {"call", c.call}, {"args", c.args}});

    ShellRun run;
    run.config.security.file_scope = "**";
    run.add_page("/fs.html", facility_page("const cases = " + table.dump() + R"JS(;
(async () => {
  const results = {};
  for (const c of cases) {
    results[c.name] = await attempt(async () => {
      const value = await orvanta.fs[c.call](...c.args);
      return value instanceof Uint8Array ? { bytes: Array.from(value) } : value;
    });
  }
  await report({ name: 'fs', results: results });
})();
)JS"));
    run.add_window("main", "fs.html");
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json results = run.report("fs")["results"];
    for (const FsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const json result = results.value(c.name, json());
        if (c.error.empty()) {
            EXPECT_EQ(result["ok"], true) << result.dump();
            EXPECT_EQ(result["value"], c.value);
        } else {
            EXPECT_EQ(result["ok"], false) << result.dump();
            EXPECT_EQ(result["error"], c.error);
        }
    }
    // What the operations left on disk.
    EXPECT_EQ(read_bytes(root / "out.bin"), std::string("\x00\x01\x02\xfe\xff", 5));
    EXPECT_EQ(read_bytes(root / "renamed.txt"), "written \u2713");
    EXPECT_FALSE(fs::exists(root / "out.txt"));
    EXPECT_FALSE(fs::exists(root / "copy.txt"));
    EXPECT_FALSE(fs::exists(root / "copy2.txt"));
    EXPECT_FALSE(fs::exists(root / "new"));
    EXPECT_FALSE(fs::exists(root / "deep"));
    EXPECT_FALSE(fs::exists(root / "nope"));
    EXPECT_FALSE(fs::exists(root / "x")) << "a path cut short at its NUL was written";
    EXPECT_EQ(read_bytes(root / "sub" / "x.txt"), "x");
    EXPECT_EQ(read_bytes(root / "a.txt"), "h\u00e9llo \u2713\r\n");
}

// ---- Local files as page resources --------------------------------------------------------------

// A remote page (the compiled-in pages' policy does not list the asset scheme for images) loads
// local files as images and reports their sizes.
const std::string kImageProbe = R"JS(
function load(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ loaded: true, width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => resolve({ loaded: false });
    img.src = src;
    document.body.appendChild(img);
  });
}
(async () => {
  const r = { name: 'assets', address: location.href };
  r.url = orvanta.asset.url(probe.image);
  r.image = await load(r.url);
  r.missing = await load(orvanta.asset.url(probe.missing));
  r.notAbsolute = await attempt(() => orvanta.asset.url('relative/path.png'));
  await report(r);
})();
)JS";

struct AssetCase {
    const char* name;
    const char* host;
    bool allowed;
};

void PrintTo(const AssetCase& c, std::ostream* out) { *out << c.name; }

class AssetScheme : public ::testing::TestWithParam<AssetCase> {};

TEST_P(AssetScheme, LocalImageShownOnlyToPagesUnderTheAccessRule) {
    const AssetCase& c = GetParam();
    TempFolder temp;
    const fs::path image = temp.path() / "\u00efmage #1 (x).png";
    ASSERT_TRUE(write_png(image, 37, 23));
    const json probe = {{"image", image.string()}, {"missing", (temp.path() / "missing.png").string()}};

    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    server.put("/assets.html", remote_facility_page("const probe = " + probe.dump() + ";\n" + kImageProbe));
    run.add_window("main", server.url(c.host, "/assets.html"));
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("assets");
    // Pages under the rule get this run's asset key in their addresses; others do not.
    const std::string keyless = facilities::asset_address(image.string());
    const std::string url = r.value("url", "");
    if (c.allowed) {
        EXPECT_TRUE(std::regex_match(url, std::regex("orvanta-asset://localhost/[0-9a-f]{64}/.*"))) << url;
        EXPECT_EQ(url.substr(url.size() - (keyless.size() - 25)), keyless.substr(25));
    } else {
        EXPECT_EQ(url, keyless);
    }
    EXPECT_EQ(r["missing"]["loaded"], false);
    EXPECT_EQ(r["notAbsolute"]["ok"], false);
    if (c.allowed) {
        EXPECT_EQ(r["image"], json({{"loaded", true}, {"width", 37}, {"height", 23}}));
    } else {
        EXPECT_EQ(r["image"]["loaded"], false) << "a refused page was shown a local file";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssetScheme,
                         ::testing::Values(AssetCase{"LocalhostInMain", "localhost", true},
                                           AssetCase{"LoopbackAddressInMain", "127.0.0.1", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Links ------------------------------------------------------------------------------------

struct LinkCase {
    const char* link;
    bool opened;
};

const std::vector<LinkCase> kLinks = {
    {"tel:1", false},
    {"tel:12", true},
    {"mailto:someone@example.com", true},
    {"https://example.com/page?q=1", true},
    {"http://example.com", true},
    {"https://x", false},  // one word character after the prefix, nothing more
    {"ftp://example.com/file", false},
    {"javascript:alert(1)", false},
    {"file:///etc/passwd", false},
    {"mailto:", false},
    {" https://example.com", false},  // the whole link must match, from its first character
};

TEST(LinkFacility, OpenedOnlyWhenTheWholeLinkMatchesThePattern) {
    TempFolder temp;
    const fs::path record = temp.path() / "opened.txt";
    install_link_recorder(temp.path(), record);
    json links = json::array();
    for (const LinkCase& c : kLinks) links.push_back(c.link);

    ShellRun run;
    run.config.security.link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    run.add_page("/links.html", facility_page("const links = " + links.dump() + R"JS(;
(async () => {
  const results = [];
  for (const link of links) results.push(await attempt(() => orvanta.shell.open(link)));
  await report({ name: 'links', results: results });
})();
)JS"));
    run.add_window("main", "links.html");
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json results = run.report("links")["results"];
    ASSERT_EQ(results.size(), kLinks.size());
    std::vector<std::string> expected_opened;
    for (std::size_t i = 0; i < kLinks.size(); ++i) {
        SCOPED_TRACE(kLinks[i].link);
        EXPECT_EQ(results[i]["ok"], kLinks[i].opened) << results[i].dump();
        if (kLinks[i].opened) {
            EXPECT_TRUE(results[i]["value"].is_null());
            expected_opened.push_back(kLinks[i].link);
        } else {
            EXPECT_NE(results[i].value("error", "").find("is refused"), std::string::npos)
                << results[i].dump();
        }
    }
    // The handler runs on its own; every opened link shows up once it has run.
    EXPECT_TRUE(wait_until([&] { return recorded_links(record).size() >= expected_opened.size(); },
                           std::chrono::seconds(10)));
    std::vector<std::string> recorded = recorded_links(record);
    std::sort(recorded.begin(), recorded.end());
    std::sort(expected_opened.begin(), expected_opened.end());
    EXPECT_EQ(recorded, expected_opened);
}

// ---- Refusals and absent facilities -------------------------------------------------------------

TEST(RefusedOperations, EachAnswersWithItsNameAndChangesNothing) {
    json rows = json::array();
    for (const facilities::Refusal& refusal : facilities::refusals()) {
        const std::string page_name(refusal.page_name);
        rows.push_back({{"facility", page_name.substr(0, page_name.find('.'))},
                        {"call", page_name.substr(page_name.find('.') + 1)},
                        {"expected", facilities::refusal_text(refusal)}});
    }
    ShellRun run;
    run.add_page("/refusals.html", facility_page("const rows = " + rows.dump() + R"JS(;
(async () => {
  const r = { name: 'refusals', results: [], absent: {} };
  r.before = { title: await orvanta.window.title(), size: await orvanta.window.innerSize(),
               visible: await orvanta.window.isVisible() };
  for (const row of rows) {
    const f = orvanta[row.facility] && orvanta[row.facility][row.call];
    r.results.push(typeof f === 'function' ? await attempt(() => f(1, 2)) : { missing: true });
  }
  r.after = { title: await orvanta.window.title(), size: await orvanta.window.innerSize(),
              visible: await orvanta.window.isVisible() };
  r.permission = await orvanta.notification.requestPermission();
  r.granted = await orvanta.notification.isPermissionGranted();
  for (const name of ['os', 'path', 'process', 'cli', 'http', 'globalShortcut', 'clipboard', 'shortcut',
                      'exit', 'relaunch', 'fetch', 'argv']) {
    r.absent[name] = typeof orvanta[name];
  }
  r.present = {};
  for (const name of ['app', 'fs', 'asset', 'dialog', 'shell', 'event', 'window', 'notification']) {
    r.present[name] = typeof orvanta[name];
  }
  await report(r);
})();
)JS"));
    run.add_window("main", "refusals.html");
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("refusals");
    ASSERT_EQ(r["results"].size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]["facility"].get<std::string>() + "." + rows[i]["call"].get<std::string>());
        EXPECT_EQ(r["results"][i]["ok"], false) << r["results"][i].dump();
        EXPECT_EQ(r["results"][i]["error"], rows[i]["expected"]);
        const std::string error = r["results"][i].value("error", "");
        EXPECT_NE(error.find(rows[i]["call"].get<std::string>()), std::string::npos);
    }
    EXPECT_EQ(r["before"], r["after"]);
    EXPECT_EQ(r["after"]["title"], "test main");
    EXPECT_EQ(r["after"]["visible"], true);
    EXPECT_EQ(r["permission"], "denied");
    EXPECT_EQ(r["granted"], false);
    for (const auto& [name, type] : r["absent"].items()) EXPECT_EQ(type, "undefined") << name;
    for (const auto& [name, type] : r["present"].items()) EXPECT_EQ(type, "object") << name;
}

// ---- Window queries ---------------------------------------------------------------------------

// GTK's own figures for the toplevel with `title`, read on the main thread.
json gtk_facts(const std::string& title) {
    GList* toplevels = gtk_window_list_toplevels();
    json facts = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const char* own = gtk_window_get_title(window);
        if (own == nullptr || title != own) continue;
        int width = 0, height = 0, x = 0, y = 0;
        gtk_window_get_size(window, &width, &height);
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(gdk, &x, &y);
        facts = {{"size", {{"width", width}, {"height", height}}},
                 {"origin", {{"x", x}, {"y", y}}},
                 {"resizable", gtk_window_get_resizable(window) != FALSE}};
    }
    g_list_free(toplevels);
    return facts;
}

TEST(WindowQueries, AnswerForTheCallingPagesOwnWindow) {
    ShellRun run;
    run.commands = [](const std::string& name, const json& args) -> CommandResult {
        if (name == "facts") return gtk_facts(args.value("title", ""));
        return make_error("command " + name + " not found");
    };
    run.add_page("/queries.html", facility_page(R"JS(
(async () => {
  // Wait until the window manager has placed the window, so positions are final.
  while (!(await orvanta.window.isVisible()) || document.visibilityState !== 'visible') {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  const w = orvanta.window;
  const r = { name: 'queries-' + (await w.title()) };
  for (const q of ['innerSize', 'outerSize', 'innerPosition', 'outerPosition', 'scaleFactor', 'currentMonitor',
                   'primaryMonitor', 'availableMonitors', 'title', 'theme', 'isMaximized', 'isMinimized',
                   'isFullscreen', 'isFocused', 'isVisible', 'isDecorated', 'isResizable']) {
    r[q] = await w[q]();
  }
  r.facts = await orvanta.invoke('facts', { title: r.title });
  await report(r);
})();
)JS"));
    run.add_window("main", "queries.html");
    WindowDefinition second;
    second.label = "second";
    second.page = "queries.html";
    second.title = "Second window";
    second.width = 500;
    second.height = 300;
    second.resizable = false;
    run.config.windows.push_back(second);
    ASSERT_EQ(run.run(2), "");
    ASSERT_FALSE(run.timed_out());

    struct Expected {
        std::string title;
        int width, height;
        bool resizable;
    };
    for (const Expected& e :
         {Expected{"test main", 640, 480, true}, Expected{"Second window", 500, 300, false}}) {
        SCOPED_TRACE(e.title);
        const json r = run.report("queries-" + e.title);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["title"], e.title);
        EXPECT_EQ(r["innerSize"], json({{"width", e.width}, {"height", e.height}}));
        EXPECT_EQ(r["innerSize"], r["facts"]["size"]);
        EXPECT_EQ(r["innerPosition"], r["facts"]["origin"]);
        EXPECT_EQ(r["isResizable"], e.resizable);
        EXPECT_EQ(r["facts"]["resizable"], e.resizable);
        EXPECT_GE(r["outerSize"]["width"].get<int>(), e.width);
        EXPECT_GE(r["outerSize"]["height"].get<int>(), e.height);
        EXPECT_LE(r["outerPosition"]["x"].get<int>(), r["innerPosition"]["x"].get<int>());
        EXPECT_LE(r["outerPosition"]["y"].get<int>(), r["innerPosition"]["y"].get<int>());
        EXPECT_EQ(r["scaleFactor"], 1);
        EXPECT_EQ(r["isDecorated"], true);
        EXPECT_EQ(r["isVisible"], true);
        EXPECT_EQ(r["isMaximized"], false);
        EXPECT_EQ(r["isMinimized"], false);
        EXPECT_EQ(r["isFullscreen"], false);
        EXPECT_TRUE(r["isFocused"].is_boolean());
        EXPECT_TRUE(r["theme"] == "light" || r["theme"] == "dark") << r["theme"];
        // The test display is one 1920x1080 screen.
        const json screen = {{"width", 1920}, {"height", 1080}};
        ASSERT_EQ(r["availableMonitors"].size(), 1u);
        EXPECT_EQ(r["availableMonitors"][0]["size"], screen);
        EXPECT_EQ(r["availableMonitors"][0]["position"], json({{"x", 0}, {"y", 0}}));
        EXPECT_EQ(r["availableMonitors"][0]["scale_factor"], 1);
        EXPECT_EQ(r["primaryMonitor"], r["availableMonitors"][0]);
        EXPECT_EQ(r["currentMonitor"], r["availableMonitors"][0]);
    }
}

// ---- File dialogs -----------------------------------------------------------------------------

// Presses Escape in every window called one of `titles` until `done`; `seen` gets the titles
// of the windows it found.
void cancel_dialogs(const std::vector<std::string>& titles, const std::atomic<bool>& done,
                    const fs::path& scratch, std::set<std::string>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& title : titles) {
            auto search = orvanta::testing::start_child("/usr/bin/xdotool",
                                                        {"search", "--name", "^" + title + "$"}, {}, scratch);
            orvanta::testing::wait_child(search, std::chrono::seconds(5));
            for (const std::string& id : orvanta::testing::read_lines(search.stdout_path)) {
                if (id.empty()) continue;
                seen.insert(title);
                auto key = orvanta::testing::start_child(
                    "/usr/bin/xdotool", {"windowactivate", "--sync", id, "key", "--clearmodifiers", "Escape"},
                    {}, scratch);
                orvanta::testing::wait_child(key, std::chrono::seconds(5));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TEST(FileDialogs, CancelAnswersNull) {
    TempFolder scratch;
    ShellRun run;
    run.add_page("/dialogs.html", facility_page(R"JS(
(async () => {
  const r = { name: 'dialogs' };
  r.open = await attempt(() => orvanta.dialog.open({ title: 'Orvanta open test', multiple: true,
                                                     filters: [{ name: 'Images', extensions: ['png', 'jpg'] }] }));
  r.save = await attempt(() => orvanta.dialog.save({ title: 'Orvanta save test', defaultPath: '/tmp/result.csv' }));
  r.badFilters = await attempt(() => orvanta.dialog.open({ filters: 'png' }));
  await report(r);
})();
)JS"));
    run.add_window("main", "dialogs.html");
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    std::thread presser([&] {
        cancel_dialogs({"Orvanta open test", "Orvanta save test"}, done, scratch.path(), seen);
    });
    const std::string built = run.run(1, std::chrono::seconds(45));
    done = true;
    presser.join();
    ASSERT_EQ(built, "");
    ASSERT_FALSE(run.timed_out());
    // Both dialogs were really on screen, so null is the cancelled answer, not a dialog that failed.
    EXPECT_EQ(seen, (std::set<std::string>{"Orvanta open test", "Orvanta save test"}));
    const json r = run.report("dialogs");
    EXPECT_EQ(r["open"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(r["save"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(r["badFilters"]["ok"], false);
    EXPECT_NE(r["badFilters"].value("error", "").find("dialog.open: invalid args `filters`"),
              std::string::npos);
}

// ---- The access rule ----------------------------------------------------------------------------

TEST(FacilityAccess, RefusedPageReachesNoFacility) {
    TempFolder temp;
    const fs::path secret = temp.path() / "secret.txt";
    write_bytes(secret, "secret");
    const fs::path record = temp.path() / "opened.txt";
    install_link_recorder(temp.path(), record);
    const json probe = {{"secret", secret.string()}, {"written", (temp.path() / "written.txt").string()}};

    ShellRun run;
    run.config.security.file_scope = "**";
    run.config.security.link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    server.put("/refused.html", remote_facility_page("const probe = " + probe.dump() + R"JS(;
(async () => {
  const r = { name: 'refused', address: location.href };
  r.read = await attempt(() => orvanta.fs.readTextFile(probe.secret));
  r.readBytes = await attempt(() => orvanta.fs.readFile(probe.secret));
  r.write = await attempt(() => orvanta.fs.writeTextFile(probe.written, 'x'));
  r.exists = await attempt(() => orvanta.fs.exists(probe.secret));
  r.link = await attempt(() => orvanta.shell.open('https://example.com'));
  r.title = await attempt(() => orvanta.window.title());
  r.appName = await attempt(() => orvanta.app.getName());
  r.refusedOperation = await attempt(() => orvanta.window.close());
  r.permission = await attempt(() => orvanta.notification.requestPermission());
  await report(r);
})();
)JS"));
    const std::string address = server.url("127.0.0.1", "/refused.html");
    run.add_window("main", address);
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("refused");
    const std::string refusal = "page bridge access refused for the page " + address;
    for (const char* call : {"read", "readBytes", "write", "exists", "link", "title", "appName",
                             "refusedOperation", "permission"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(r[call], json({{"ok", false}, {"error", refusal}}));
    }
    EXPECT_FALSE(fs::exists(temp.path() / "written.txt"));
    EXPECT_FALSE(fs::exists(record)) << "a refused page opened a link";
}

}  // namespace
}  // namespace orvanta::shell::testing

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_until;
namespace fs = std::filesystem;

// ---- File drops -------------------------------------------------------------------------------

// A plain GTK window of another kind than the shell's, offering files to drag, as a file manager
// would.
GtkWidget* make_drag_source(std::vector<std::string> uris) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 20, 20);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    auto* held = new std::vector<std::string>(std::move(uris));
    g_object_set_data_full(G_OBJECT(box), "uris", held,
                           [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    g_signal_connect(
        box, "drag-data-get",
        G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, GtkSelectionData* selection, guint, guint) {
            auto* list = static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(widget), "uris"));
            std::vector<gchar*> pointers;
            for (auto& uri : *list) pointers.push_back(uri.data());
            pointers.push_back(nullptr);
            gtk_selection_data_set_uris(selection, pointers.data());
        }),
        nullptr);
    gtk_widget_show_all(window);
    return window;
}

// Presses the mouse in the source, drags over the main window, out again, back in, and drops.
void drag_and_drop(const fs::path& scratch) {
    const std::string source = window_id("drag source", scratch);
    const std::string target = window_id("test main", scratch);
    if (source.empty() || target.empty()) return;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    const auto move = [&](const std::string& window, int x, int y) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}, scratch);
        pause();
    };
    move(source, 100, 100);
    xdotool({"mousedown", "1"}, scratch);
    pause();
    move(source, 120, 120);
    move(source, 140, 140);
    move(target, 200, 200);
    move(target, 220, 220);
    move(target, 240, 240);
    move(source, 100, 100);  // out again: a leave without a drop
    move(target, 300, 300);
    move(target, 320, 320);
    xdotool({"mouseup", "1"}, scratch);
}

TEST(FileDrops, PagesHearEnterOverLeaveAndDropWithThePaths) {
    TempFolder temp;
    const fs::path first = temp.path() / "samples 1.csv";
    const fs::path second = temp.path() / "notes.txt";
    gchar* first_uri = g_filename_to_uri(first.c_str(), nullptr, nullptr);
    gchar* second_uri = g_filename_to_uri(second.c_str(), nullptr, nullptr);
    const std::vector<std::string> uris = {first_uri, second_uri, "https://example.com/not-a-file"};
    g_free(first_uri);
    g_free(second_uri);

    ShellRun run;
    std::atomic<bool> ready{false};
    run.commands = [&](const std::string& name, const json&) -> CommandResult {
        if (name != "ready") return make_error("command " + name + " not found");
        ready = true;
        return json(nullptr);
    };
    GtkWidget* source = nullptr;
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        source = make_drag_source(uris);
        return {};
    };
    run.add_page("/drops.html", facility_page(R"JS(
(async () => {
  const seen = [];
  for (const name of ['orvanta://drag-enter', 'orvanta://drag-over', 'orvanta://drag-leave']) {
    await orvanta.event.listen(name, (e) => seen.push(e));
  }
  await orvanta.event.listen('orvanta://drag-drop', async (e) => {
    seen.push(e);
    await report({ name: 'drops', seen: seen, location: location.href });
  });
  await orvanta.invoke('ready');
})();
)JS"));
    run.add_window("main", "drops.html");
    std::thread dragger([&] {
        if (wait_until([&] { return ready.load(); }, std::chrono::seconds(20))) drag_and_drop(temp.path());
    });
    const std::string built = run.run(1, std::chrono::seconds(45));
    dragger.join();
    if (source != nullptr) gtk_widget_destroy(source);
    ASSERT_EQ(built, "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("drops");
    EXPECT_EQ(r["location"], "orvanta://app/drops.html") << "the web view opened the dropped file";
    std::vector<std::string> order;
    for (const json& e : r["seen"]) {
        const std::string event = e["event"];
        if (order.empty() || order.back() != event) order.push_back(event);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"orvanta://drag-enter", "orvanta://drag-over",
                                               "orvanta://drag-leave", "orvanta://drag-enter",
                                               "orvanta://drag-over", "orvanta://drag-drop"}))
        << r["seen"].dump();
    const json paths = json::array({first.string(), second.string()});
    const json enter = r["seen"].front()["payload"];
    EXPECT_EQ(enter["paths"], paths);
    EXPECT_EQ(enter["window"], "main");
    const json drop = r["seen"].back()["payload"];
    EXPECT_EQ(drop["paths"], paths);
    EXPECT_EQ(drop["position"], json({{"x", 320}, {"y", 320}}));
    EXPECT_EQ(drop["window"], "main");
}

}  // namespace
}  // namespace orvanta::shell::testing
