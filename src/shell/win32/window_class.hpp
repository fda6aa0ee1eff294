// SPDX-License-Identifier: MIT
// Registering the window classes of this program (our windows, the task window, the web view
// notice). A class outlives any one backend, so it is registered once and found again later.
#pragma once

#include "common/result.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::shell::win32 {

struct WindowClass {
    const wchar_t* name;
    WNDPROC procedure;
    UINT style = 0;
    HBRUSH background = nullptr;  // none: the procedure paints everything
    bool arrow_cursor = false;
};

// Registered now or already: done; otherwise the system's reason.
Result<void> register_window_class(const WindowClass& window_class);

}  // namespace orvanta::shell::win32
