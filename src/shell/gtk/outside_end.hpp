// SPDX-License-Identifier: MIT
// Ends from outside: SIGTERM (logout, kill, a service manager), SIGINT (Ctrl+C), SIGHUP (the
// terminal closed) and the loss of the display (X11 or Wayland). Each runs the backend's end once,
// on the main thread, instead of ending the process on the spot.
#pragma once

#include <glib.h>

#include <memory>
#include <string_view>
#include <vector>

#include "shell/core/backend_core.hpp"

namespace orvanta::shell::gtk {

// Whether a message GDK logs in its own domain says that the Wayland connection broke (GDK then
// ends the process at once, with no hook of its own to tell the application).
bool tells_wayland_connection_lost(std::string_view message);

class SignalAndDisplayWatch final : public core::OutsideEndWatch {
public:
    // Main thread, after gtk_init. Signals turn into `backend.end_from_outside(128 + signal)`,
    // and the process ends with that status at the latest a few seconds after the stop sequence;
    // the loss of the display runs the end_requested handler and exits with status 1 at once
    // (nothing of the toolkit can be used without its display).
    explicit SignalAndDisplayWatch(std::weak_ptr<core::BackendCore> backend);
    ~SignalAndDisplayWatch() override;
    SignalAndDisplayWatch(const SignalAndDisplayWatch&) = delete;
    SignalAndDisplayWatch& operator=(const SignalAndDisplayWatch&) = delete;

private:
    std::vector<guint> sources_;
};

}  // namespace orvanta::shell::gtk
