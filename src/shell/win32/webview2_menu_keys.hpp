// SPDX-License-Identifier: MIT
// The menu bar's own keys typed while the page has the focus. The page's keys go to the engine's
// window, which belongs to the engine's process, so the window's message loop never sees them;
// the engine shows each key that may be a shortcut to AcceleratorKeyPressed before the page.
#pragma once

#include <WebView2.h>

namespace orvanta::shell::win32::webview2 {

// F10, and Alt pressed and released on its own, open `window`'s menu bar, as in every Windows
// program: they are taken from the page (the engine cannot tell whether a page would have used
// them). Every other key is the page's, the edit keys included: the engine's own Ctrl+C, X, V
// and A in a page do what the Edit menu's items do.
HRESULT open_menu_bar_on_its_keys(ICoreWebView2Controller& controller, HWND window);

}  // namespace orvanta::shell::win32::webview2
