// SPDX-License-Identifier: MIT
// Console control events (Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown) turned into
// the backend's end from outside, on the main thread. The session's end as a window message
// (WM_ENDSESSION) is handled by the window procedure itself.
#pragma once

#include <memory>

#include "shell/core/backend_core.hpp"
#include "shell/win32/backend_win32.hpp"

namespace orvanta::shell::win32 {

// While it lives, a console control event posts `end_from_outside(kConsoleEventStatus)` to the
// main thread. Windows runs the control handler on a thread of its own and ends the process when
// the handler returns from a close, logoff or shutdown event, so the handler waits (bounded) for
// the stop sequence to have run, and for those three also for the program to end with its own
// status. One at a time per process; main thread, after the backend has started. The handler
// stays installed for the process's life and declines events once no watch is left.
class ConsoleEventWatch final : public core::OutsideEndWatch {
public:
    explicit ConsoleEventWatch(const std::shared_ptr<core::BackendCore>& backend);
    ~ConsoleEventWatch() override;
    ConsoleEventWatch(const ConsoleEventWatch&) = delete;
    ConsoleEventWatch& operator=(const ConsoleEventWatch&) = delete;
};

}  // namespace orvanta::shell::win32
