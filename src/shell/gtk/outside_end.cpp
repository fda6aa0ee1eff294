// SPDX-License-Identifier: MIT
#include "shell/gtk/outside_end.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string_view>
#include <thread>

namespace orvanta::shell::gtk {

namespace {

// Once the stop sequence has run, the rest of the end (the windows' teardown, GTK's last flush
// of the display connection) needs a display server that answers; one that stops answering
// must not keep the process alive after the application has said goodbye.
constexpr auto kTeardownBound = std::chrono::seconds(5);

struct SignalSource {
    std::weak_ptr<core::BackendCore> backend;
    int signal_number;
};

void end_within_bound(int exit_status) {
    std::thread([exit_status] {
        std::this_thread::sleep_for(kTeardownBound);
        ::_exit(exit_status);
    }).detach();
}

gboolean on_signal(gpointer data) {
    const auto& watch = *static_cast<SignalSource*>(data);
    auto backend = watch.backend.lock();
    if (backend && backend->end_from_outside(128 + watch.signal_number))
        end_within_bound(128 + watch.signal_number);
    return G_SOURCE_CONTINUE;  // a second signal is ignored by the backend, never fatal
}

// The display connection is gone: the end_requested handler runs (it needs no display), and the
// process ends with status 1, as the toolkit would have ended it.
std::weak_ptr<core::BackendCore>& display_owner() {
    static std::weak_ptr<core::BackendCore> owner;
    return owner;
}

void run_end_of_lost_display() {
    if (auto backend = display_owner().lock()) backend->run_end_requested();
}

// Xlib calls this when the connection to the display breaks, and ends the process if it returns.
int on_x_display_lost(Display*) {
    run_end_of_lost_display();
    ::_exit(1);
}

// GDK's Wayland backend has no hook for a broken connection: it logs the loss, then calls
// _exit(1) at once. Its message is the last moment the shell gets, so the stop sequence runs
// there. GDK logs both through g_log and the structured log, and only the process's log writer
// sees both; it is set once, for the process's life, and acts only while a watch has a backend.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        // Text fields of a length of -1 are nul-terminated, as GLib's own always are.
        if (fields[i].length != -1) continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        if (std::string_view(fields[i].key) == "GLIB_DOMAIN") domain = text;
        if (std::string_view(fields[i].key) == "MESSAGE") message = text;
    }
    if (domain == "Gdk" && tells_wayland_connection_lost(message)) run_end_of_lost_display();
    return written;
}

void watch_wayland_connection_loss() {
    static const bool installed = [] {
        g_log_set_writer_func(write_log, nullptr, nullptr);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace

bool tells_wayland_connection_lost(std::string_view message) {
    // GDK 3's texts, word for word; the dispatch error carries errno's number and text between
    // its two ends.
    for (const std::string_view loss : {"Error reading events from display", "Error flushing display",
                                        "Lost connection to Wayland compositor."}) {
        if (message.starts_with(loss)) return true;
    }
    return message.starts_with("Error ") && message.ends_with(" dispatching to Wayland display.");
}

SignalAndDisplayWatch::SignalAndDisplayWatch(std::weak_ptr<core::BackendCore> backend) {
    // At the loop's default priority, as GDK's own event source: a dispatch at a higher priority
    // skips that source's check, so a read of the Wayland connection it had prepared stays
    // pending, and GTK's last flush after the loop then waits for it for ever.
    for (const int signal_number : std::array{SIGTERM, SIGINT, SIGHUP}) {
        sources_.push_back(g_unix_signal_add_full(
            G_PRIORITY_DEFAULT, signal_number, on_signal, new SignalSource{backend, signal_number},
            [](gpointer data) { delete static_cast<SignalSource*>(data); }));
    }
    GdkDisplay* display = gdk_display_get_default();
    display_owner() = std::move(backend);
    if (GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(on_x_display_lost);
    } else {
        watch_wayland_connection_loss();
    }
}

SignalAndDisplayWatch::~SignalAndDisplayWatch() {
    for (const guint source : sources_) g_source_remove(source);
    display_owner().reset();
}

}  // namespace orvanta::shell::gtk
