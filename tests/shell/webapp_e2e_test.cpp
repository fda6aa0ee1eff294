// SPDX-License-Identifier: MIT
// The real program under the virtual display with a stand-in analysis server whose page reports
// what it sees: a web application is hosted as a browser would host it. Its viewport has its real
// size while it loads, edit keys reach it first, cookies and storage survive restarts and a
// renamed executable, links to other sites go to the system's handler, it is unloaded before the
// server is stopped, and its context menu and dialogs are an application's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"

namespace {

using orvanta::testing::ChildRun;
using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::start_child;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_child;
using orvanta::testing::wait_until;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kPatience = 60s;

std::string run_command(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    return output;
}

bool contains_line(const fs::path& path, const std::string& line) {
    const auto lines = read_lines(path);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The rest of the first line that starts with `prefix`, or nullopt.
std::optional<std::string> value_after(const fs::path& path, const std::string& prefix) {
    for (const std::string& line : read_lines(path)) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return std::nullopt;
}

std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

// True when nothing accepts connections on the analysis server's port.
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

bool process_alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The text the clipboard holds, read the way any other program on the display would.
std::string clipboard_text() {
    static const bool ready = gtk_init_check(nullptr, nullptr);
    if (!ready) return "(no display)";
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// The program as it is shipped, with the stand-in server in binaries/backend beside it, and every
// folder it writes to in a temp folder of the test's own.
class WebAppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_.path() / "binaries" / "backend");
        fs::copy_file(WEBAPP_SERVER, folder_.path() / "binaries" / "backend" / "orvanta_backend");
        fs::create_directories(folder_.path() / "bin");
        // The system's default handler: records its arguments, one line each.
        const fs::path opener = folder_.path() / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                              << opened_path().string() << "'; done\n";
        fs::permissions(opener, fs::perms::owner_all);
    }

    void TearDown() override {
        if (program_.pid > 0 && orvanta::testing::child_alive(program_)) {
            ::kill(program_.pid, SIGKILL);
            wait_child(program_, 10s);
        }
        if (process_alive(server_pid())) ::kill(server_pid(), SIGKILL);
    }

    // Starts the program under `name` and waits until its page is shown and has the focus.
    void start(const std::string& name = "orvanta") {
        ASSERT_TRUE(wait_until(port_8001_free, 120s)) << "another server holds port 8001";
        const fs::path program = folder_.path() / name;
        if (!fs::exists(program)) fs::copy_file(ORVANTA_PROGRAM, program);
        fs::remove(window_path());
        const std::string path = (folder_.path() / "bin").string() + ":" + std::getenv("PATH");
        program_ = start_child(program, {},
                               {{"LOCALAPPDATA", (folder_.path() / "appdata").string()},
                                {"XDG_DATA_HOME", data_home().string()},
                                {"XDG_CACHE_HOME", cache_home().string()},
                                {"PATH", path},
                                {"GTK_MODULES", std::string(MENU_DUMP_MODULE) + ":" + PROBE_MODULE},
                                {"ORVANTA_MENU_DUMP_FILE", (folder_.path() / "menu.txt").string()},
                                {"ORVANTA_MENU_WINDOW_FILE", window_path().string()},
                                {"ORVANTA_PROBE_FILE", probe_path().string()},
                                {"ORVANTA_FAKE_SERVER_DIR", folder_.path().string()}},
                               folder_.path());
        ++runs_;
        ASSERT_TRUE(wait_until([&] { return calls_count("load ") >= runs_; }, kPatience))
            << "the main window never loaded the server's page\n"
            << diagnostics();
        ASSERT_NO_FATAL_FAILURE(focus_page());
    }

    // Clicks into the page and waits until the window manager has made the window active (keys
    // pressed before are lost) and the page has seen the click, which tells where the page lies
    // in the window.
    void focus_page() {
        ASSERT_TRUE(wait_until([&] { return fs::exists(window_path()); }, 30s)) << "the window never showed";
        window_ = read_text(window_path());
        window_.erase(window_.find_last_not_of('\n') + 1);
        run_command("timeout 10 xdotool windowactivate --sync " + window_ + " 2>/dev/null");
        const int before = calls_count("mousedown ");
        run_command("timeout 10 xdotool mousemove --window " + window_ + " 1000 700 click 1");
        ASSERT_TRUE(wait_until(
            [&] { return run_command("timeout 5 xdotool getactivewindow 2>/dev/null") == window_ + "\n"; },
            10s))
            << "the program's window never became active";
        ASSERT_TRUE(wait_until([&] { return calls_count("mousedown ") > before; }, 20s)) << diagnostics();
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(last_value("mousedown ").c_str(), "%d,%d", &x, &y), 2);
        page_left_ = 1000 - x;
        page_top_ = 700 - y;
    }

    // Clicks at (x, y) of the page and waits until the page has seen it.
    void click(int x, int y, int button = 1) {
        const int before = calls_count("mousedown ");
        run_command("timeout 10 xdotool mousemove --window " + window_ + " " +
                    std::to_string(x + page_left_) + " " + std::to_string(y + page_top_) + " click " +
                    std::to_string(button));
        EXPECT_TRUE(wait_until([&] { return calls_count("mousedown ") > before; }, 20s)) << diagnostics();
    }

    std::string last_value(const std::string& prefix) const {
        std::string value;
        for (const std::string& line : read_lines(calls_path())) {
            if (line.rfind(prefix, 0) == 0) value = line.substr(prefix.size());
        }
        return value;
    }

    void press(const std::vector<std::string>& keys) {
        std::string command = "timeout 30 xdotool key --delay 200";
        for (const std::string& key : keys) command += " " + key;
        run_command(command);
    }

    bool calls_has(const std::string& line, std::chrono::milliseconds patience = 20s) {
        return wait_until([&] { return contains_line(calls_path(), line); }, patience);
    }

    bool calls_has_prefix(const std::string& prefix) {
        return wait_until([&] { return calls_count(prefix) > 0; }, 20s);
    }

    int calls_count(const std::string& prefix) const {
        int count = 0;
        for (const std::string& line : read_lines(calls_path())) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // Closes the main window as its close button would, and waits for the end of the program.
    void close_and_wait() {
        run_command("timeout 20 /usr/bin/python3 " X11_HELPER " close " + window_);
        EXPECT_EQ(wait_child(program_, kPatience), 0) << diagnostics();
        // The stand-in stops listening on the stop request; wait for its end so the port is free.
        const pid_t server = server_pid();
        wait_until([&] { return !process_alive(server); }, 30s);
    }

    std::string diagnostics() const {
        return "stdout:\n" + read_text(program_.stdout_path) + "stderr:\n" + read_text(program_.stderr_path) +
               "calls:\n" + read_text(calls_path()) + "probe:\n" + read_text(probe_path());
    }

    fs::path calls_path() const { return folder_.path() / "calls.log"; }
    fs::path probe_path() const { return folder_.path() / "probe.log"; }
    fs::path opened_path() const { return folder_.path() / "opened.log"; }
    fs::path window_path() const { return folder_.path() / "window.txt"; }
    fs::path data_home() const { return folder_.path() / "data"; }
    fs::path cache_home() const { return folder_.path() / "cache"; }
    pid_t server_pid() const {
        pid_t pid = -1;
        std::ifstream(folder_.path() / "server.pid") >> pid;
        return pid;
    }

    TempFolder folder_;
    ChildRun program_;
    std::string window_;
    int page_left_ = 0;
    int page_top_ = 0;
    int runs_ = 0;
};

// The page sees the window's inner size less the menu bar from its first script on, not 0 x 0
// while the window waits hidden for the hand-over.
TEST_F(WebAppEndToEnd, ViewportHasItsRealSizeWhileThePageLoads) {
    ASSERT_NO_FATAL_FAILURE(start());
    press({"s"});
    ASSERT_TRUE(calls_has_prefix("shown ")) << diagnostics();
    const std::optional<std::string> shown = value_after(calls_path(), "shown ");
    ASSERT_TRUE(shown.has_value());
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(shown->c_str(), "%dx%d", &width, &height), 2) << *shown;
    EXPECT_EQ(width, 1400);
    EXPECT_GT(height, 900 - 80) << "the menu bar takes at most a few dozen pixels";
    EXPECT_LT(height, 900);
    for (const char* stage : {"script ", "domcontentloaded ", "load "}) {
        EXPECT_EQ(value_after(calls_path(), stage), shown) << stage << "\n" << diagnostics();
    }
    close_and_wait();
}

// Ctrl+A, C, X and V reach the focused field first, where the engine's own editing acts on them,
// and an editor that handles them itself decides what is copied.
TEST_F(WebAppEndToEnd, EditKeysReachTheFocusedPageFirst) {
    ASSERT_NO_FATAL_FAILURE(start());
    click(550, 120);  // the text field
    press({"ctrl+a", "ctrl+c"});
    EXPECT_TRUE(calls_has("field keydown ctrl+a")) << diagnostics();
    EXPECT_TRUE(calls_has("field keydown ctrl+c")) << diagnostics();
    EXPECT_TRUE(wait_until([] { return clipboard_text() == "alpha beta"; }, 10s)) << clipboard_text();
    press({"ctrl+x"});
    EXPECT_TRUE(calls_has("field keydown ctrl+x")) << diagnostics();
    EXPECT_TRUE(calls_has("field=")) << diagnostics();
    press({"ctrl+v", "ctrl+v"});
    EXPECT_TRUE(calls_has("field keydown ctrl+v")) << diagnostics();
    EXPECT_TRUE(calls_has("field=alpha betaalpha beta")) << diagnostics();

    click(550, 230);  // the editor with a model of its own
    press({"ctrl+a", "ctrl+c"});
    EXPECT_TRUE(calls_has("editor selected all")) << diagnostics();
    EXPECT_TRUE(calls_has("editor copied")) << diagnostics();
    EXPECT_TRUE(wait_until([] { return clipboard_text() == "editor model text"; }, 10s)) << clipboard_text();
    close_and_wait();
}

TEST_F(WebAppEndToEnd, CookieSurvivesARestart) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(calls_has("GET / cookie=")) << diagnostics();
    close_and_wait();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(calls_has("GET / cookie=session=kept")) << diagnostics();
    close_and_wait();
    EXPECT_TRUE(fs::exists(data_home() / "Orvanta" / "cookies.sqlite"));
}

// Storage, the Cache API and cookies live in one folder named after the application under
// XDG_DATA_HOME: the executable's name plays no part, and the cache folder keeps only the HTTP cache.
TEST_F(WebAppEndToEnd, StorageSurvivesARenameOfTheExecutable) {
    ASSERT_NO_FATAL_FAILURE(start("orvanta"));
    EXPECT_TRUE(calls_has("storage=null last=null")) << diagnostics();
    EXPECT_TRUE(calls_has("cache=none")) << diagnostics();
    close_and_wait();
    ASSERT_NO_FATAL_FAILURE(start("orvanta-renamed"));
    EXPECT_TRUE(calls_has("storage=stored last=pagehide")) << diagnostics();
    EXPECT_TRUE(calls_has("cache=cached")) << diagnostics();
    EXPECT_TRUE(calls_has("GET / cookie=session=kept")) << diagnostics();
    close_and_wait();
    EXPECT_FALSE(fs::exists(data_home() / "orvanta"));
    EXPECT_FALSE(fs::exists(data_home() / "orvanta-renamed"));
    for (const auto& entry : fs::directory_iterator(cache_home() / "Orvanta")) {
        EXPECT_EQ(entry.path().filename(), "WebKitCache")
            << "only the HTTP cache belongs in the cache folder";
    }
}

// Data that the engine's default layout put under the executable's name is moved over once.
TEST_F(WebAppEndToEnd, DataOfTheEarlierLayoutIsAdopted) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(calls_has("cache=none")) << diagnostics();
    close_and_wait();
    // Put what that run wrote where the earlier layout kept it.
    fs::rename(data_home() / "Orvanta", data_home() / "orvanta");
    fs::create_directories(cache_home() / "orvanta");
    fs::rename(data_home() / "orvanta" / "CacheStorage", cache_home() / "orvanta" / "CacheStorage");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(calls_has("storage=stored last=pagehide")) << diagnostics();
    EXPECT_TRUE(calls_has("cache=cached")) << diagnostics();
    EXPECT_TRUE(calls_has("GET / cookie=session=kept")) << diagnostics();
    close_and_wait();
    EXPECT_FALSE(fs::exists(data_home() / "orvanta"));
    EXPECT_FALSE(fs::exists(cache_home() / "orvanta"));
}

// A click on a link to another site starts the system's handler and the application stays where
// it is; so do new-window requests. A link the link pattern refuses is logged and nothing opens.
// Frames keep loading what they load, from any host.
TEST_F(WebAppEndToEnd, ExternalLinksOpenInTheSystemHandlerAndThePageStays) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(calls_has("frame loaded")) << diagnostics();
    EXPECT_TRUE(calls_has("frame moved on")) << diagnostics();
    const auto opened = [&](std::size_t count) {
        return wait_until([&] { return read_lines(opened_path()).size() >= count; }, 20s);
    };
    click(170, 130);  // https://example.org/docs?page=1
    ASSERT_TRUE(opened(1)) << diagnostics();
    click(170, 230);  // target=_blank
    ASSERT_TRUE(opened(2)) << diagnostics();
    click(170, 330);  // window.open
    ASSERT_TRUE(opened(3)) << diagnostics();
    click(170, 430);  // ftp://
    const std::string refused =
        "[Security] link ftp://example.org not opened: it does not match the allowed link pattern";
    EXPECT_TRUE(wait_until([&] { return contains_line(program_.stdout_path, refused); }, 20s))
        << diagnostics();
    click(1000, 700);
    press({"z"});
    EXPECT_TRUE(calls_has("still here http://localhost:8001/")) << diagnostics();
    EXPECT_EQ(read_lines(opened_path()),
              (std::vector<std::string>{"https://example.org/docs?page=1", "https://example.org/blank",
                                        "https://example.org/popup"}));
    EXPECT_EQ(calls_count("beacon"), 0) << "the page was left";
    EXPECT_EQ(calls_count("GET / "), 1);
    close_and_wait();
}

// Closing the main window unloads the page first: its pagehide beacon reaches the server before
// the stop request, and its last storage write is there at the next start.
TEST_F(WebAppEndToEnd, PageIsUnloadedBeforeTheServerIsStopped) {
    ASSERT_NO_FATAL_FAILURE(start());
    close_and_wait();
    const std::vector<std::string> calls = read_lines(calls_path());
    const auto beacon = index_of(calls, "beacon pagehide");
    const auto stop = index_of(calls, "shutdown request");
    ASSERT_GE(stop, 0) << diagnostics();
    EXPECT_GE(beacon, 0) << diagnostics();
    EXPECT_LT(beacon, stop) << diagnostics();
    const std::vector<std::string> out = read_lines(program_.stdout_path);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "[App] Fermeture demandée - arrêt du backend...");
    EXPECT_EQ(out.back(), "[App] Backend arrêté");

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(calls_has("storage=stored last=pagehide")) << diagnostics();
    close_and_wait();
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    return parts;
}

// Only editing, copy link and spelling: no back, forward, stop, reload, open in a new window,
// download or inspect. A spot that offers none of them opens no menu at all.
TEST_F(WebAppEndToEnd, ContextMenuKeepsOnlyWhatBelongsInAnApplication) {
    ASSERT_NO_FATAL_FAILURE(start());
    click(1000, 700, 3);  // the page's background: back, forward, reload in a browser
    click(170, 130, 3);   // a link
    ASSERT_TRUE(wait_until([&] { return read_lines(probe_path()).size() >= 1; }, 20s)) << diagnostics();
    press({"Escape"});
    click(550, 120);  // the text field, its text selected
    press({"ctrl+a"});
    click(550, 120, 3);
    ASSERT_TRUE(wait_until([&] { return read_lines(probe_path()).size() >= 2; }, 20s)) << diagnostics();
    const std::vector<std::string> menus = read_lines(probe_path());
    ASSERT_EQ(menus.size(), 2u) << diagnostics();
    EXPECT_EQ(menus[0], "context-menu: copy-link-to-clipboard")
        << "the background opened a menu, or the link's is wrong";
    const std::set<std::string> kept = {"copy",
                                        "cut",
                                        "paste",
                                        "paste-as-plain-text",
                                        "delete",
                                        "select-all",
                                        "insert-emoji",
                                        "input-methods",
                                        "unicode",
                                        "font-menu",
                                        "bold",
                                        "italic",
                                        "underline",
                                        "outline",
                                        "-",
                                        "spelling-guess",
                                        "no-guesses-found",
                                        "ignore-spelling",
                                        "learn-spelling",
                                        "ignore-grammar"};
    ASSERT_EQ(menus[1].rfind("context-menu: ", 0), 0u);
    const std::vector<std::string> field_items = split(menus[1].substr(14));
    for (const std::string& item : field_items) EXPECT_EQ(kept.count(item), 1u) << item << " in " << menus[1];
    for (const char* wanted : {"cut", "copy", "paste", "select-all"}) {
        EXPECT_NE(std::find(field_items.begin(), field_items.end(), wanted), field_items.end())
            << wanted << " missing from " << menus[1];
    }
    EXPECT_NE(field_items.front(), "-");
    EXPECT_NE(field_items.back(), "-");
    close_and_wait();
}

// alert, confirm and prompt: the shell's own dialogs, titled with the application's name, and
// the page gets the answers.
TEST_F(WebAppEndToEnd, ScriptDialogsCarryTheApplicationName) {
    ASSERT_NO_FATAL_FAILURE(start());
    press({"d"});
    EXPECT_TRUE(calls_has("dialogs confirm=true prompt=typed by the probe")) << diagnostics();
    EXPECT_EQ(read_lines(probe_path()),
              (std::vector<std::string>{"dialog title=Orvanta text=Hello from the page",
                                        "dialog title=Orvanta text=Proceed?",
                                        "dialog title=Orvanta text=Your name?"}));
    close_and_wait();
}

}  // namespace
