// SPDX-License-Identifier: MIT
#include "shell/win32/window_class.hpp"

namespace orvanta::shell::win32 {

// Turns the caller's description into a system window class tied to the program's own module, the
// one window creation passes too.
Result<void> register_window_class(const WindowClass& window_class) {
    WNDCLASSEXW definition{};
    definition.cbSize = sizeof definition;
    definition.style = window_class.style;
    definition.lpfnWndProc = window_class.procedure;
    definition.hInstance = ::GetModuleHandleW(nullptr);
    if (window_class.arrow_cursor) definition.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    definition.hbrBackground = window_class.background;
    definition.lpszClassName = window_class.name;
    // The last error counts only after a zero return; a class already registered under this name
    // keeps its first procedure, style and brush.
    if (::RegisterClassExW(&definition) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return {};
    return Error{"cannot register the window class: " + platform::win32::last_error().message};
}

}  // namespace orvanta::shell::win32
