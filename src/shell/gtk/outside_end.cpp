// SPDX-License-Identifier: MIT
#include "shell/gtk/outside_end.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <array>

namespace orvanta::shell::gtk {

namespace {

struct SignalWatch {
    std::weak_ptr<core::BackendCore> backend;
    int signal_number;
};

gboolean on_signal(gpointer data) {
    const auto& watch = *static_cast<SignalWatch*>(data);
    if (auto backend = watch.backend.lock()) backend->end_from_outside(128 + watch.signal_number);
    return G_SOURCE_CONTINUE;  // a second signal is ignored by the backend, never fatal
}

// Xlib calls this when the connection to the display breaks, and ends the process if it returns.
// GTK's own handler exits at once; this one runs the end_requested handler first (it needs no display).
std::weak_ptr<core::BackendCore>& display_owner() {
    static std::weak_ptr<core::BackendCore> owner;
    return owner;
}

int on_display_lost(Display*) {
    if (auto backend = display_owner().lock()) backend->run_end_requested();
    ::_exit(1);
}

}  // namespace

OutsideEndWatch::OutsideEndWatch(std::weak_ptr<core::BackendCore> backend) {
    for (const int signal_number : std::array{SIGTERM, SIGINT, SIGHUP}) {
        sources_.push_back(g_unix_signal_add_full(
            G_PRIORITY_HIGH, signal_number, on_signal, new SignalWatch{backend, signal_number},
            [](gpointer data) { delete static_cast<SignalWatch*>(data); }));
    }
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        display_owner() = std::move(backend);
        XSetIOErrorHandler(on_display_lost);
    }
}

OutsideEndWatch::~OutsideEndWatch() {
    for (const guint source : sources_) g_source_remove(source);
    display_owner().reset();
}

}  // namespace orvanta::shell::gtk
