// SPDX-License-Identifier: MIT
// The real program under the virtual X display and, as GNOME and KDE Plasma run it, as a client of
// a headless Wayland compositor, with a stand-in analysis server whose page reports every call it
// receives: items picked from the menu bar with the keyboard, as a user would, reach the page and
// write their "Menu: " lines; the rendered menu matches the golden files in both languages; Quit
// ends the program with status 0 and leaves the server running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child.hpp"
#include "menu/catalogue.hpp"
#include "wayland_session.hpp"

namespace {

using orvanta::menu::CatalogueKind;
using orvanta::testing::ChildRun;
using orvanta::testing::output_of;
using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::start_child;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_child;
using orvanta::testing::wait_until;
using orvanta::testing::WaylandSession;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The keys that pick the first entry for which `matches` holds from the menu bar: F10 opens the first menu
// with nothing selected, Right moves to the next menu, Down selects the next entry (separators are skipped),
// Right on a submenu title opens it with its first entry selected, Return activates.
template <class Matches>
std::vector<std::string> keys_to_row(Matches matches, const std::string& what) {
    std::vector<std::string> keys{"F10"};
    int menu = -1;
    int position = 0;          // entries before this one in the current menu, separators aside
    int nested = -1;           // entries before this one in the open nested submenu, or -1
    int submenu_position = 0;  // the open nested submenu's own position in its menu
    for (const auto& row : orvanta::menu::menu_catalogue()) {
        switch (row.kind) {
            case CatalogueKind::Menu:
                ++menu;
                position = 0;
                break;
            case CatalogueKind::Submenu:
                submenu_position = position++;
                nested = 0;
                break;
            case CatalogueKind::EndSubmenu:
                nested = -1;
                break;
            case CatalogueKind::Separator:
                break;
            case CatalogueKind::Item:
            case CatalogueKind::Predefined:
                if (matches(row)) {
                    keys.insert(keys.end(), static_cast<std::size_t>(menu), "Right");
                    if (nested < 0) {
                        keys.insert(keys.end(), static_cast<std::size_t>(position + 1), "Down");
                    } else {
                        keys.insert(keys.end(), static_cast<std::size_t>(submenu_position + 1), "Down");
                        keys.push_back("Right");
                        keys.insert(keys.end(), static_cast<std::size_t>(nested), "Down");
                    }
                    keys.push_back("Return");
                    return keys;
                }
                if (nested >= 0) {
                    ++nested;
                } else {
                    ++position;
                }
                break;
        }
    }
    ADD_FAILURE() << "no menu entry " << what;
    return {};
}

std::vector<std::string> keys_to(std::string_view id) {
    return keys_to_row([id](const auto& row) { return row.kind == CatalogueKind::Item && row.id == id; },
                       std::string(id));
}

std::vector<std::string> keys_to(orvanta::shell::PredefinedItem item) {
    return keys_to_row(
        [item](const auto& row) { return row.kind == CatalogueKind::Predefined && row.predefined == item; },
        "predefined item " + std::to_string(static_cast<int>(item)));
}

std::vector<std::string> menu_lines(const fs::path& stdout_path) {
    std::vector<std::string> lines;
    for (const std::string& line : read_lines(stdout_path)) {
        if (line.rfind("Menu: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

bool contains_line(const fs::path& path, const std::string& line) {
    for (const std::string& candidate : read_lines(path)) {
        if (candidate == line) return true;
    }
    return false;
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

struct Pick {
    std::string id;
    std::string page_call;  // what the page reported
    std::string log_line;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The desktop the program runs on, and how a user's keys reach its window there.
class Desktop {
public:
    virtual ~Desktop() = default;
    // False (with the reason in `why`) when the desktop could not be set up.
    virtual bool ready(std::string& why) const = 0;
    // Added to the program's environment.
    virtual Environment environment() const = 0;
    // Makes the window the dump module named (menu_dump_module.cpp) the one that gets the keys.
    virtual bool focus(const std::string& window) = 0;
    // Keys by their X keysym names, with modifiers as in "ctrl+a", one after the other.
    virtual void press(const std::vector<std::string>& keys) = 0;
};

// The virtual X display the tests run in (scripts/with-display.sh), its window manager and xdotool.
class X11Desktop : public Desktop {
public:
    bool ready(std::string&) const override { return true; }
    Environment environment() const override { return {}; }
    // Clicks into the page and waits until the window manager has made the window the active
    // one: keys pressed before are lost.
    bool focus(const std::string& window) override {
        output_of("timeout 10 xdotool windowactivate --sync " + window + " 2>/dev/null");
        output_of("timeout 10 xdotool mousemove --window " + window + " 600 450 click 1");
        return wait_until(
            [&] { return output_of("timeout 5 xdotool getactivewindow 2>/dev/null") == window + "\n"; }, 10s);
    }
    void press(const std::vector<std::string>& keys) override {
        std::string command = "timeout 30 xdotool key --delay 350";
        for (const std::string& key : keys) command += " " + key;
        output_of(command);
    }
};

// A headless compositor of the test's own, with keys typed through its virtual keyboard protocol
// (wtype). The compositor has no keyboard of its own: one typing program would add a keyboard
// to the seat only while it runs, and its first keys could reach the program before the
// program has taken that keyboard up. A silent one is kept for the whole test instead.
class WaylandDesktop : public Desktop {
public:
    WaylandDesktop() {
        std::filesystem::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
        if (!session_.ready()) return;
        keyboard_ = start_child("/usr/bin/wtype", {"-s", "3600000"},
                                {{"WAYLAND_DISPLAY", session_.display()}}, runtime_.path());
        keyboard_ready_ = wait_until(
            [&] { return session_.command("-t get_inputs").find("\"keyboard\"") != std::string::npos; }, 10s);
    }
    ~WaylandDesktop() override {
        if (keyboard_.pid > 0) {
            ::kill(keyboard_.pid, SIGKILL);
            wait_child(keyboard_, 10s);
        }
    }
    bool ready(std::string& why) const override {
        why = "compositor:\n" + session_.log() + "\nkeyboard:\n" + read_text(keyboard_.stderr_path);
        return session_.ready() && keyboard_ready_;
    }
    Environment environment() const override {
        Environment environment = session_.client_environment();
        environment.emplace_back("XDG_RUNTIME_DIR", runtime_.path().string());
        return environment;
    }
    // The compositor focuses a new window by itself; the module names the window by its process.
    bool focus(const std::string& window) override {
        const pid_t pid = std::stoi(window);
        return wait_until(
            [&] {
                for (const auto& shown : session_.visible_windows_of(pid)) {
                    if (shown.focused) return true;
                }
                return false;
            },
            10s);
    }
    // GTK 3 leaves the highest key code of a keyboard's key map out when it matches keys to
    // bindings, and wtype's key map holds just the keys it types, in order: a menu's Return
    // typed last would never activate the item. A Shift press after the keys takes that place.
    void press(const std::vector<std::string>& keys) override {
        std::string command = "WAYLAND_DISPLAY='" + session_.display() + "' timeout 30 wtype -d 350";
        for (const std::string& key : keys) {
            std::vector<std::string> modifiers;
            std::string rest = key;
            for (std::size_t plus; (plus = rest.find('+')) != std::string::npos; rest.erase(0, plus + 1)) {
                modifiers.push_back(rest.substr(0, plus));
            }
            for (const std::string& modifier : modifiers) command += " -M " + modifier;
            command += " -k " + rest;
            for (const std::string& modifier : modifiers) command += " -m " + modifier;
        }
        output_of(command + " -k Shift_L");
    }

private:
    WaylandSession session_;
    TempFolder runtime_;
    ChildRun keyboard_;
    bool keyboard_ready_ = false;
};

enum class DesktopKind { X11, Wayland };

const char* name_of(DesktopKind kind) { return kind == DesktopKind::X11 ? "X11" : "Wayland"; }
void PrintTo(DesktopKind kind, std::ostream* out) { *out << name_of(kind); }

std::unique_ptr<Desktop> desktop_of(DesktopKind kind) {
    if (kind == DesktopKind::Wayland) return std::make_unique<WaylandDesktop>();
    return std::make_unique<X11Desktop>();
}

class MenuEndToEnd : public ::testing::TestWithParam<DesktopKind> {
protected:
    void SetUp() override {
        desktop_ = desktop_of(GetParam());
        std::string why;
        ASSERT_TRUE(desktop_->ready(why)) << why;
    }
    void TearDown() override {
        if (program_.pid > 0 && orvanta::testing::child_alive(program_)) {
            ::kill(program_.pid, SIGKILL);
            wait_child(program_, 10s);
        }
        const pid_t server = server_pid();
        if (process_alive(server)) ::kill(server, SIGKILL);
    }

    // Lays out the program as it is shipped, the stand-in server in binaries/backend beside it,
    // and starts it with its settings in a folder of the test's own.
    void start(const std::string& settings_language) {
        // The program would take any server already answering there for its own.
        ASSERT_TRUE(wait_until(port_8001_free, 120s)) << "another server holds port 8001";
        const fs::path backend = folder_.path() / "binaries" / "backend";
        fs::create_directories(backend);
        fs::copy_file(FAKE_ANALYSIS_SERVER, backend / "orvanta_backend");
        fs::copy_file(ORVANTA_PROGRAM, folder_.path() / "orvanta");
        const fs::path appdata = folder_.path() / "appdata";
        fs::create_directories(appdata / "Orvanta");
        if (!settings_language.empty()) {
            std::ofstream(appdata / "Orvanta" / "config.json")
                << "{\"language\": \"" << settings_language << "\"}";
        }
        Environment environment{{"LOCALAPPDATA", appdata.string()},
                                {"GTK_MODULES", MENU_DUMP_MODULE},
                                {"ORVANTA_MENU_DUMP_FILE", dump_path().string()},
                                {"ORVANTA_MENU_WINDOW_FILE", window_path().string()},
                                {"ORVANTA_FAKE_SERVER_DIR", folder_.path().string()}};
        const Environment desktop = desktop_->environment();
        environment.insert(environment.end(), desktop.begin(), desktop.end());
        program_ = start_child(folder_.path() / "orvanta", {}, environment, folder_.path());
        ASSERT_TRUE(wait_until([&] { return contains_line(calls_path(), "loaded /"); }, 90s))
            << "the main window never showed the server's page\nstdout:\n"
            << read_text(program_.stdout_path) << "stderr:\n"
            << read_text(program_.stderr_path) << "calls:\n"
            << read_text(calls_path());
        focus_page();
    }

    // Gives the keys to the window that carries the menu bar, once it is shown.
    void focus_page() {
        ASSERT_TRUE(wait_until([&] { return fs::exists(window_path()); }, 30s))
            << "the menu window never showed";
        std::string window = read_text(window_path());
        window.erase(window.find_last_not_of("\n") + 1);
        ASSERT_TRUE(desktop_->focus(window)) << "the program's window never became active";
    }

    void press(const std::vector<std::string>& keys) { desktop_->press(keys); }

    void pick(const Pick& pick) {
        SCOPED_TRACE("picking " + pick.id);
        // Keys sent while the machine is busy can outrun a submenu that is still opening; the
        // pick is then made again from a closed menu bar, as a user would.
        bool reached = false;
        for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
            if (attempt > 0) {
                press({"Escape", "Escape", "Escape"});
                focus_page();
            }
            press(keys_to(pick.id));
            reached = wait_until([&] { return contains_line(calls_path(), pick.page_call); }, 10s);
        }
        EXPECT_TRUE(reached) << "the page did not report " << pick.page_call << "\ncalls:\n"
                             << read_text(calls_path());
        EXPECT_TRUE(wait_until([&] { return contains_line(program_.stdout_path, pick.log_line); }, 5s))
            << read_text(program_.stdout_path);
    }

    void expect_menu_matches(const std::string& golden_name) {
        ASSERT_TRUE(wait_until([&] { return fs::exists(dump_path()); }, 20s)) << "no menu bar was dumped";
        std::ifstream golden(fs::path(MENU_GOLDEN_DIR) / golden_name, std::ios::binary);
        const std::string expected{std::istreambuf_iterator<char>(golden), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(read_text(dump_path()), expected);
    }

    // Quit: the line, exit status 0, and the server still running without a stop request.
    void quit_and_expect_server_left_running() {
        const pid_t server = server_pid();
        ASSERT_TRUE(process_alive(server));
        press(keys_to("quit"));
        EXPECT_EQ(wait_child(program_, 30s), 0) << read_text(program_.stderr_path);
        EXPECT_TRUE(contains_line(program_.stdout_path, "Menu: Quitter"));
        EXPECT_TRUE(process_alive(server)) << "the server was stopped";
        EXPECT_FALSE(contains_line(calls_path(), "shutdown request")) << read_text(calls_path());
        // Still serving, not just alive.
        EXPECT_NE(output_of("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:8001/health"), "000");
    }

    fs::path calls_path() const { return folder_.path() / "calls.log"; }
    fs::path dump_path() const { return folder_.path() / "menu.txt"; }
    fs::path window_path() const { return folder_.path() / "menu-window.txt"; }
    pid_t server_pid() const {
        pid_t pid = -1;
        std::ifstream(folder_.path() / "server.pid") >> pid;
        return pid;
    }

    std::unique_ptr<Desktop> desktop_;
    TempFolder folder_;
    ChildRun program_;
};

TEST_P(MenuEndToEnd, FrenchMenuPicksReachThePageAndQuitLeavesTheServerRunning) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    expect_menu_matches("menu_fr.txt");
    const std::vector<Pick> picks = {
        {"zoom_in", "menuHandlers.zoomIn()", "Menu: Zoom avant"},
        {"recent_2", "menuHandlers.recent(\"recent_2\")", "Menu: Fichier récent - recent_2"},
        {"preferences", "showPreferencesModal()", "Menu: Préférences"},
        {"add_standard", "standardsMenuHandlers.addStandard()", "Menu: Ajouter standard"},
        {"download_csv_template", "dataMenuHandlers.downloadCSVTemplate()", "Menu: Télécharger modèle CSV"},
        {"logout", "userMenuHandlers.logout()", "Menu: Déconnexion"},
        {"export_project", "showNotification(\"Aucun projet actif\",\"warning\")",
         "Menu: Exporter projet (.orv)"},
        {"merivel", "loaded /advanced_analysis", "Menu: Orvanta Merivel"},
    };
    for (const Pick& p : picks) pick(p);
    std::vector<std::string> expected_lines;
    for (const Pick& p : picks) expected_lines.push_back(p.log_line);
    EXPECT_EQ(menu_lines(program_.stdout_path), expected_lines);
    quit_and_expect_server_left_running();
}

// Cut, Copy, Paste and Select all act on the focused field of the page, from their keyboard
// shortcuts and from the Edit menu, and write no "Menu: " line.
TEST_P(MenuEndToEnd, EditItemsAndTheirShortcutsActOnTheFocusedField) {
    using orvanta::shell::PredefinedItem;
    ASSERT_NO_FATAL_FAILURE(start(""));
    const auto target_reports = [&](const std::string& value) {
        return wait_until([&] { return contains_line(calls_path(), "target=" + value); }, 20s);
    };
    const auto what_happened = [&] {
        return "calls:\n" + read_text(calls_path()) + "stderr:\n" + read_text(program_.stderr_path);
    };
    press({"ctrl+a", "ctrl+c", "Tab", "ctrl+v"});
    EXPECT_TRUE(target_reports("Orvanta-123")) << what_happened();
    press(keys_to(PredefinedItem::SelectAll));
    press(keys_to(PredefinedItem::Cut));
    EXPECT_TRUE(target_reports("")) << what_happened();
    press({"shift+Tab"});
    press(keys_to(PredefinedItem::SelectAll));
    press(keys_to(PredefinedItem::Copy));
    press({"Tab"});
    press(keys_to(PredefinedItem::Paste));
    press(keys_to(PredefinedItem::Paste));
    EXPECT_TRUE(target_reports("Orvanta-123Orvanta-123")) << what_happened();
    EXPECT_TRUE(menu_lines(program_.stdout_path).empty()) << read_text(program_.stdout_path);
    quit_and_expect_server_left_running();
}

TEST_P(MenuEndToEnd, EnglishSettingsGiveEnglishLabelsAndTheSameFrenchLogLines) {
    ASSERT_NO_FATAL_FAILURE(start("en"));
    expect_menu_matches("menu_en.txt");
    pick({"preferences", "showPreferencesModal()", "Menu: Préférences"});
    pick({"recent_2", "menuHandlers.recent(\"recent_2\")", "Menu: Fichier récent - recent_2"});
    quit_and_expect_server_left_running();
}

INSTANTIATE_TEST_SUITE_P(Desktops, MenuEndToEnd, ::testing::Values(DesktopKind::X11, DesktopKind::Wayland),
                         [](const auto& info) { return std::string(name_of(info.param)); });

}  // namespace
