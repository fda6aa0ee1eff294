// SPDX-License-Identifier: MIT
#include "shell/win32/webview2_menu_keys.hpp"

#include <memory>

#include "shell/win32/webview2_events.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

using AcceleratorKeyPressed =
    Callback<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
             ICoreWebView2AcceleratorKeyPressedEventArgs, IID_ICoreWebView2AcceleratorKeyPressedEventHandler, false>;

bool held(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// The window procedure takes the keyboard from the page for the menu's loop and gives it back
// after (window_win32.cpp), as for the Alt key typed in the window itself.
void open_menu_bar(HWND window) { ::PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0); }

}  // namespace

HRESULT open_menu_bar_on_its_keys(ICoreWebView2Controller& controller, HWND window) {
    // Alt opens the menu bar when it is released with no other key typed since it went down.
    auto alt_alone = std::make_shared<bool>(false);
    return subscribe(
        controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
        new AcceleratorKeyPressed(
            [window, alt_alone](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                COREWEBVIEW2_KEY_EVENT_KIND kind{};
                UINT key = 0;
                COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
                if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
                    FAILED(args->get_PhysicalKeyStatus(&status)))
                    return;
                const bool down =
                    kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
                if (key == VK_MENU) {
                    if (down) {
                        if (!status.WasKeyDown) *alt_alone = true;
                        return;
                    }
                    if (!*alt_alone) return;
                    *alt_alone = false;
                } else {
                    if (down) *alt_alone = false;
                    if (!down || key != VK_F10 || held(VK_SHIFT) || held(VK_CONTROL) || held(VK_MENU)) return;
                }
                if (window == nullptr) return;
                args->put_Handled(TRUE);
                open_menu_bar(window);
            }));
}

}  // namespace orvanta::shell::win32::webview2
