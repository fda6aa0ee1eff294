// SPDX-License-Identifier: MIT
// A question over a window of the Win32 shell, under Wine and a virtual display: found and read
// the way another program would, answered with Return.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/web_view_standin.hpp"
#include "shell_support.hpp"

namespace orvanta::wintest {
namespace {

// The texts of a window's descendants (labels and buttons).
std::vector<std::wstring> texts_inside(HWND window) {
    std::vector<std::wstring> texts;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t text[512] = {};
            ::GetWindowTextW(child, text, 512);
            if (text[0] != L'\0') reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool holds(const std::vector<std::wstring>& texts, const std::wstring& wanted) {
    for (const std::wstring& text : texts) {
        if (text.find(wanted) != std::wstring::npos) return true;
    }
    return false;
}

TEST(Win32Question, ShowsItsTextAndButtonsAndReturnPicksTheDefault) {
    shell::win32::standin::forget_all();
    shell::WindowDefinition main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Orvanta";
    main.menu = shell::WindowMenu::OwnEmpty;
    shell::ShellConfig config = test_config({main});
    std::optional<std::size_t> answer;
    std::atomic<bool> answered = false;
    std::thread worker;
    config.handlers.setup = [&](shell::Application& app) -> Result<void> {
        const shell::WindowHandle handle = *app.window("main");
        worker = std::thread([handle, &answer, &answered] {
            handle.ask({"Question d'essai", "Le serveur s'est arrêté.", {"Premier choix", "Second choix"}, 1},
                       [handle, &answer, &answered](std::optional<std::size_t> chosen) {
                           answer = chosen;
                           answered = true;
                           handle.close();
                       });
        });
        return {};
    };
    std::vector<std::wstring> seen;
    // The dialog's window may exist before its buttons do, and before it has the keyboard: a
    // Return sent then is lost. So Return is pressed once the buttons are there, and again until
    // the question is answered.
    std::thread user([&] {
        for (int i = 0; i < 600 && !answered; ++i) {
            if (const HWND dialog = own_window_titled(L"Question d'essai")) {
                const std::vector<std::wstring> texts = texts_inside(dialog);
                if (holds(texts, L"Second choix")) {
                    seen = texts;
                    ::SetForegroundWindow(dialog);
                    INPUT keys[2] = {};
                    keys[0].type = keys[1].type = INPUT_KEYBOARD;
                    keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
                    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
                    ::SendInput(2, keys, sizeof(INPUT));
                    ::Sleep(400);
                }
            }
            ::Sleep(100);
        }
    });
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built.value()->run(), 0);
    worker.join();
    answered = true;
    user.join();
    EXPECT_TRUE(holds(seen, L"Le serveur s'est arrêté.")) << "the question's text is not shown";
    EXPECT_TRUE(holds(seen, L"Premier choix"));
    EXPECT_TRUE(holds(seen, L"Second choix"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 1u) << "Return did not pick the default button";
}

}  // namespace
}  // namespace orvanta::wintest
