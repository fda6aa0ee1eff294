// SPDX-License-Identifier: MIT
// The native menu bar of the Win32 shell, read back from the live window with GetMenuItemInfoW
// and compared with the golden files in both languages. Every leaf is picked as the system
// would report it (WM_COMMAND): which identifier reached the menu command handler and which edit
// reached the view is found out, never assumed, so the golden files check the command numbers
// too. The picks run the real dispatch: its "Menu: " lines and the scripts handed to the view.
#include "menu/menu.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "menu/dispatch.hpp"
#include "shell/win32/web_view_standin.hpp"
#include "shell_support.hpp"
#include "stdout_capture.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

namespace standin = shell::win32::standin;

std::string read_golden(const std::string& language) {
    std::ifstream in(resource(L"menu_golden_" + platform::win32::widen(language) + L".txt"),
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The label as the user reads it ("&&" shows one '&'), and whether it holds a mnemonic.
std::string shown_label(const std::wstring& raw, bool& mnemonic) {
    std::wstring shown;
    for (std::size_t n = 0; n < raw.size(); ++n) {
        if (raw[n] == L'&') {
            if (n + 1 < raw.size() && raw[n + 1] == L'&') {
                ++n;
            } else {
                mnemonic = true;
                continue;
            }
        }
        shown += raw[n];
    }
    return platform::win32::narrow(shown);
}

class MenuReader {
public:
    MenuReader(HWND window, std::shared_ptr<std::vector<std::string>> picked)
        : window_(window), picked_(std::move(picked)) {}

    std::string dump() {
        std::string out;
        dump_menu(::GetMenu(window_), 0, out);
        return out;
    }
    const std::vector<std::string>& picked_ids() const { return picked_ids_; }

private:
    // What a pick of `command` did: the identifier the handler got, or the edit the view got.
    std::string pick(UINT command) {
        const std::size_t ids_before = picked_->size();
        const std::size_t edits_before = standin::journal("main").size();
        ::SendMessageW(window_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        if (picked_->size() == ids_before + 1) {
            picked_ids_.push_back(picked_->back());
            return "item " + picked_->back();
        }
        const std::vector<std::string> journal = standin::journal("main");
        if (journal.size() == edits_before + 1 && journal.back().starts_with("edit ")) return "predefined";
        return "item (nothing happened)";
    }

    void dump_menu(HMENU menu, int depth, std::string& out) {
        const int count = ::GetMenuItemCount(menu);
        ASSERT_GE(count, 0) << "GetMenuItemCount failed";
        for (int position = 0; position < count; ++position) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_CHECKMARKS;
            ASSERT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info));
            std::wstring raw(info.cch + 1, L'\0');
            info.dwTypeData = raw.data();
            info.cch = static_cast<UINT>(raw.size());
            ASSERT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info));
            raw.resize(info.cch);

            std::string oddities;
            // Separators are disabled by nature: Win32 reports them grayed.
            const bool separator = (info.fType & MFT_SEPARATOR) != 0;
            if (!separator && (info.fState & (MFS_DISABLED | MFS_GRAYED))) oddities += " [disabled]";
            if ((info.fState & MFS_CHECKED) || (info.fType & MFT_RADIOCHECK) || info.hbmpChecked != nullptr)
                oddities += " [check]";
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            if (separator) {
                out += "separator" + oddities + "\n";
                continue;
            }
            std::wstring shortcut;
            if (const std::size_t tab = raw.find(L'\t'); tab != std::wstring::npos) {
                shortcut = raw.substr(tab + 1);
                raw.resize(tab);
            }
            bool mnemonic = false;
            const std::string label = "\"" + shown_label(raw, mnemonic) + "\"";
            if (mnemonic) oddities += " [mnemonic]";
            const std::string keys = shortcut.empty() ? "" : " " + platform::win32::narrow(shortcut);
            if (info.hSubMenu != nullptr) {
                out += (depth == 0 ? "menu " : "submenu ") + label + keys + oddities + "\n";
                dump_menu(info.hSubMenu, depth + 1, out);
                continue;
            }
            const std::string what = pick(info.wID);
            if (what == "predefined") {
                out += "predefined " + label + keys + oddities + "\n";
            } else {
                out += what + " " + label + keys + oddities + "\n";
            }
        }
    }

    HWND window_;
    std::shared_ptr<std::vector<std::string>> picked_;
    std::vector<std::string> picked_ids_;
};

class Win32MenuBar : public ::testing::TestWithParam<std::string> {};

TEST_P(Win32MenuBar, MatchesTheGoldenFileAndEveryPickRunsTheDispatch) {
    const std::string language = GetParam();
    standin::forget_all();
    TempFolder folder;
    auto picked = std::make_shared<std::vector<std::string>>();
    shell::WindowDefinition main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Orvanta menu " + language;
    main.width = 1400;
    main.height = 900;
    shell::ShellConfig config = test_config({main});
    config.application_menu = menu::build_menu_bar(language);
    // Quit ends the process at once; it is recorded but not run.
    config.handlers.menu_command = [picked](shell::MenuEvent event) {
        picked->push_back(event.id);
        if (event.id != "quit") menu::handle_menu_event(std::move(event));
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const HWND window = own_window_titled(platform::win32::widen("Orvanta menu " + language));
    ASSERT_NE(window, nullptr);

    MenuReader reader(window, picked);
    std::string dump;
    std::string log;
    {
        testing::StdoutCapture capture(folder.path() / L"stdout.txt");
        dump = reader.dump();
        log = capture.text();
    }
    EXPECT_EQ(dump, read_golden(language));

    // The dispatch of every item but quit: its line, in pick order, and its script for the view.
    std::string expected_log;
    std::vector<std::string> expected_scripts;
    for (const std::string& id : reader.picked_ids()) {
        if (id == "quit") continue;
        const auto command = menu::resolve_menu_command(id);
        ASSERT_TRUE(command) << id;
        expected_log += command->log_line + "\n";
        if (command->kind == menu::MenuCommand::Kind::Eval)
            expected_scripts.push_back("eval " + command->script);
    }
    EXPECT_EQ(log, expected_log);
    // The scripts are posted to the view: they run once the loop runs, before the close request.
    built.value()->app().window("main")->close();
    EXPECT_EQ(built.value()->run(), 0);
    std::vector<std::string> scripts;
    std::vector<std::string> edits;
    for (const std::string& line : standin::journal("main")) {
        if (line.starts_with("eval ")) scripts.push_back(line);
        if (line.starts_with("edit ")) edits.push_back(line);
    }
    EXPECT_EQ(scripts, expected_scripts);
    EXPECT_EQ(edits, (std::vector<std::string>{"edit cut", "edit copy", "edit paste", "edit select_all"}));
}

INSTANTIATE_TEST_SUITE_P(Languages, Win32MenuBar, ::testing::Values("fr", "en"));

// Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A typed in a window with the menu bar go through its
// accelerator table to the view; the same keys in a window without the menu bar do nothing.
TEST(Win32MenuAccelerators, EditKeysActOnTheViewOfAWindowWithTheMenuBar) {
    standin::forget_all();
    shell::WindowDefinition with_menu;
    with_menu.label = "main";
    with_menu.page = "index.html";
    with_menu.title = "Orvanta keys";
    shell::WindowDefinition without = with_menu;
    without.label = "splashscreen";
    without.title = "Orvanta no keys";
    without.menu = shell::WindowMenu::OwnEmpty;
    shell::ShellConfig config = test_config({with_menu, without});
    config.application_menu = menu::build_menu_bar("fr");
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const HWND keys = own_window_titled(L"Orvanta keys");
    const HWND no_keys = own_window_titled(L"Orvanta no keys");
    ASSERT_TRUE(keys != nullptr && no_keys != nullptr);

    BYTE state[256] = {};
    ::GetKeyboardState(state);
    state[VK_CONTROL] = 0x80;
    ::SetKeyboardState(state);
    for (HWND target : {keys, no_keys}) {
        for (WPARAM key : {'X', 'C', 'V', 'A'}) ::PostMessageW(target, WM_KEYDOWN, key, 1);
    }
    built.value()->app().window("main")->close();
    built.value()->app().window("splashscreen")->close();
    EXPECT_EQ(built.value()->run(), 0);
    state[VK_CONTROL] = 0;
    ::SetKeyboardState(state);

    std::vector<std::string> edits;
    for (const std::string& line : standin::journal("main")) {
        if (line.starts_with("edit ")) edits.push_back(line);
    }
    EXPECT_EQ(edits, (std::vector<std::string>{"edit cut", "edit copy", "edit paste", "edit select_all"}));
    for (const std::string& line : standin::journal("splashscreen"))
        EXPECT_FALSE(line.starts_with("edit ")) << line;
}

}  // namespace
}  // namespace orvanta::wintest
