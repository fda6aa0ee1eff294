// SPDX-License-Identifier: MIT
// The facilities that need Win32: the window queries (facilities_window_win32.cpp) and the open
// and save dialogs (facilities_dialog_win32.cpp), each about the calling page's own window.
#pragma once

#include <functional>
#include <string>

#include "platform/windows/win32.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::win32 {

// The native window of the window with that label; null when there is none (any more).
using WindowByLabel = std::function<HWND(const std::string& label)>;

// "window": inner_size, outer_size, inner_position, outer_position, scale_factor,
// current_monitor, primary_monitor, available_monitors, title, theme, is_maximized, is_minimized,
// is_fullscreen, is_focused, is_visible, is_decorated, is_resizable.
facilities::OperationTable window_query_operations(WindowByLabel window_by_label);

// "dialog": open, save; modal to the calling page's window, null when the user cancels.
facilities::OperationTable dialog_operations(WindowByLabel window_by_label);

}  // namespace orvanta::shell::win32
