// SPDX-License-Identifier: MIT
// When each window's first page loads. Starting a web process (and the engine's graphics set-up
// with the first one) takes a while: a shown window is drawn in its own background first and its
// page loads after that first frame; hidden windows' pages wait until the shown ones have painted
// theirs, so that their web processes do not slow that first paint down.
#include <utility>

#include "shell/gtk/backend_gtk.hpp"

namespace orvanta::shell::gtk {

// Hidden windows' first pages: checked once the loop runs (the windows the set-up hook opens
// exist by then) and whenever a shown window has painted its first page or gone.
void GtkBackend::schedule_deferred_loads() {
    if (deferred_check_posted_ || tearing_down()) return;
    deferred_check_posted_ = true;
    post([weak = weak_self<GtkBackend>()] {
        auto backend = weak.lock();
        if (!backend) return;
        backend->deferred_check_posted_ = false;
        backend->load_deferred_pages_once_painted();
    });
}

void GtkBackend::load_deferred_pages_once_painted() {
    // A page that never paints (a server that never answers) holds them back a few seconds at most.
    constexpr guint kLongestWaitMs = 3000;
    for (const GtkWindowRecord& window : records()) {
        if (!window.awaiting_first_paint) continue;
        if (!deferred_deadline_armed_) {
            deferred_deadline_armed_ = true;
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, kLongestWaitMs,
                [](gpointer data) -> gboolean {
                    if (auto backend = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock()) {
                        backend->deferred_deadline_armed_ = false;
                        backend->load_deferred_pages();
                    }
                    return G_SOURCE_REMOVE;
                },
                new std::weak_ptr<GtkBackend>(weak_self<GtkBackend>()),
                [](gpointer data) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); });
        }
        return;
    }
    load_deferred_pages();
}

void GtkBackend::load_deferred_pages() {
    for (GtkWindowRecord& window : records()) load_deferred_page(window);
}

void GtkBackend::load_deferred_page(GtkWindowRecord& window) {
    // A closing window's page is being unloaded; it needs no other.
    if (window.deferred_address.empty() || window.closing) return;
    ensure_view(window);
    const std::string address = std::move(window.deferred_address);
    window.deferred_address.clear();
    webkit_web_view_load_uri(window.view, address.c_str());
}

void GtkBackend::page_wanted_impl(GtkWindowRecord& window) { load_deferred_page(window); }

void GtkBackend::first_frame_drawn(GtkWindowRecord& window) {
    g_signal_handler_disconnect(window.toplevel, window.first_frame_handler);
    window.first_frame_handler = 0;
    // After the frame: the load is no part of the drawing, and the frame goes out first.
    post([weak = weak_self<GtkBackend>(), id = window.ref->id] {
        auto backend = weak.lock();
        if (GtkWindowRecord* still = backend ? backend->find(id) : nullptr) {
            if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
            backend->load_deferred_page(*still);
        }
    });
}

void GtkBackend::first_page_painted(GtkWindowRecord& window) {
    if (window.first_paint_handler != 0) {
        g_signal_handler_disconnect(window.view, window.first_paint_handler);
        window.first_paint_handler = 0;
    }
    window.awaiting_first_paint = false;
    schedule_deferred_loads();
}

}  // namespace orvanta::shell::gtk
