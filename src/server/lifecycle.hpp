// SPDX-License-Identifier: MIT
// The analysis-server lifecycle: the set-up hook (splash window, token, launcher thread), the
// window event handler that stops the server when the main window is closed, and, once the user
// has been handed over, the question shown when the server ends on its own, whose answer starts
// a new server the same way or closes the main window.
#pragma once

#include "common/result.hpp"
#include "shell/shell.hpp"

namespace orvanta::server {

// Set-up hook: opens the splash window, registers the server process slot, makes the token and
// starts the launcher thread. Returns as soon as the thread runs. After the hand-over the thread
// watches the server until the application ends.
Result<void> setup_hook(shell::Application& app);

// Window event handler: the stop sequence on a close request of the main window.
void handle_window_event(const shell::WindowEvent& event);

// The application is ended from outside (a signal, the loss of the display): the same stop
// sequence as a close of the main window.
void handle_end_requested(shell::Application& app);

}  // namespace orvanta::server
