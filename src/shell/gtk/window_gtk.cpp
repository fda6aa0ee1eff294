// SPDX-License-Identifier: MIT
// The GTK side of a window: its toplevel, frame and menu bar, what its definition asks of it,
// and the toplevel's signals reported to the core.
#include <gdk/gdkwayland.h>

#include <cmath>
#include <utility>

#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/page_address.hpp"

namespace orvanta::shell::gtk {

using detail::WindowId;
using detail::WindowRequest;

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->close_requested(window);
    return TRUE;  // close_requested destroys the window once its page has unloaded
}

void on_destroy(GtkWidget*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->window_destroyed(window);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->resized(window, event->width, event->height);
    window.backend->moved(window, event->x, event->y);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->report(window, WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->report(window, WindowEventKind::Unfocused);
    return FALSE;
}

// The first frame of a shown window has been drawn: its page may load now.
gboolean on_first_frame(GtkWidget*, cairo_t*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->first_frame_drawn(window);
    return FALSE;
}

// Clears the window to full transparency before the web view paints over it.
gboolean on_draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// A frameless window under a Wayland compositor that draws frames itself (sway, KDE Plasma)
// would get the compositor's title bar and border: GTK only tells the compositor that it draws
// the frame itself when it does draw one. This one says so too, and draws none.
void on_frameless_realized(GtkWidget* widget, gpointer) {
    GdkWindow* native = gtk_widget_get_window(widget);
    if (native != nullptr && GDK_IS_WAYLAND_WINDOW(native)) gdk_wayland_window_announce_csd(native);
}

GdkPixbuf* make_icon(const ShellConfig& config) {
    if (!core::has_usable_icon(config)) return nullptr;
    GBytes* bytes = g_bytes_new(config.icon_rgba.data(), config.icon_rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, config.icon_width,
                                                  config.icon_height, config.icon_width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// Title, size, frame, stacking and placement as the definition asks; the window stays hidden.
void apply_definition(GtkWindow* window, const WindowDefinition& definition, const ShellConfig& config) {
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(definition.width)),
                                static_cast<int>(std::lround(definition.height)));
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_decorated(window, definition.decorations);
    if (!definition.decorations)
        g_signal_connect(window, "realize", G_CALLBACK(on_frameless_realized), nullptr);
    // No splash-screen type hint for a frameless window: window managers would keep it out of the
    // taskbar and some would never focus it, so a user could neither switch to it nor close it
    // from the keyboard. It stays a normal window, listed and focused when shown.
    // Wayland lets a client neither stack itself above others nor choose where it goes: both are
    // the compositor's choice there, and these ask nothing of it (docs/wayland.md).
    gtk_window_set_keep_above(window, definition.always_on_top);
    if (definition.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = make_icon(config)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
}

// An alpha visual only shows through when a compositing manager runs; without one the
// transparent parts would be black, so the window stays opaque instead. True when transparent.
bool make_transparent(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual == nullptr || !gdk_screen_is_composited(screen)) return false;
    gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw_transparent), nullptr);
    return true;
}

}  // namespace

Result<std::unique_ptr<GtkWindowRecord>> GtkBackend::make_window_impl(
    const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) {
    auto window = std::make_unique<GtkWindowRecord>();
    window->backend = this;
    window->ref = std::move(ref);
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return make_error("cannot create the window \"" + definition.label + "\"");
    window->toplevel = GTK_WINDOW(widget);
    apply_definition(window->toplevel, definition, config());
    const bool transparent = definition.transparent && make_transparent(widget);
    paint_background_natively(window->toplevel, definition.background);
    window->clear_view = transparent || !definition.background.stops.empty();
    window->composited = definition.composited;
    build_window_frame(*window, definition);
    give_keys_to_focus_first(window->toplevel);
    return window;
}

void GtkBackend::open_window_impl(GtkWindowRecord& created, const WindowDefinition& definition) {
    GtkWidget* widget = GTK_WIDGET(created.toplevel);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &created);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &created);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), &created);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), &created);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), &created);

    created.deferred_address = page_address(definition.page);
    if (definition.visible) {
        // Its page loads once its first frame is drawn: starting a web process (and the engine's
        // graphics set-up with the first one) takes a while, and the window can be on screen,
        // in its own background, meanwhile.
        created.awaiting_first_paint = true;
        created.first_frame_handler =
            g_signal_connect_after(widget, "draw", G_CALLBACK(on_first_frame), &created);
        gtk_widget_show(widget);
    }
    schedule_deferred_loads();
}

void GtkBackend::build_window_frame(GtkWindowRecord& window, const WindowDefinition& definition) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window.toplevel, accelerators);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window.toplevel), box);
    window.box = GTK_BOX(box);

    if (definition.menu == WindowMenu::Application && !config().application_menu.menus.empty()) {
        std::weak_ptr<GtkBackend> weak = weak_self<GtkBackend>();
        const WindowId id = window.ref->id;
        MenuCallbacks callbacks;
        callbacks.on_item = [weak, id](const std::string& item) {
            auto backend = weak.lock();
            if (auto* target = backend ? backend->find(id) : nullptr) backend->menu_item(*target, item);
        };
        callbacks.on_predefined = [weak, id](PredefinedItem item) {
            auto backend = weak.lock();
            if (auto* target = backend ? backend->find(id) : nullptr) backend->edit_item(*target, item);
        };
        GtkWidget* bar = create_menu_bar(config().application_menu, accelerators, std::move(callbacks));
        if (bar != nullptr) gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    }
    g_object_unref(accelerators);
    gtk_widget_show_all(box);
}

void GtkBackend::apply_request_impl(GtkWindowRecord& record, WindowRequest request) {
    GtkWindow* window = record.toplevel;
    switch (request) {
        case WindowRequest::Show:
            gtk_widget_show(GTK_WIDGET(window));
            break;
        case WindowRequest::Hide:
            gtk_widget_hide(GTK_WIDGET(window));
            break;
        case WindowRequest::Focus:
            gtk_window_present(window);
            break;
        case WindowRequest::Minimize:
            gtk_window_iconify(window);
            break;
        case WindowRequest::Maximize:
            gtk_window_maximize(window);
            break;
        case WindowRequest::Close:
            break;  // the core's close flow
    }
}

void GtkBackend::hide_impl(GtkWindowRecord& window) { gtk_widget_hide(GTK_WIDGET(window.toplevel)); }

void GtkBackend::destroy_impl(GtkWindowRecord& window) { gtk_widget_destroy(GTK_WIDGET(window.toplevel)); }

void GtkBackend::all_destroyed_impl() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkBackend::release_impl(GtkWindowRecord& gone) {
    // The view and its content manager may still emit while GTK tears the widgets down.
    if (gone.view != nullptr) {  // a window whose page was never asked for has neither
        g_signal_handlers_disconnect_by_data(gone.view, &gone);
        g_signal_handlers_disconnect_by_data(gone.content.get(), &gone);
    }
    g_signal_handlers_disconnect_by_data(gone.toplevel, &gone);
    if (gone.awaiting_first_paint) schedule_deferred_loads();
}

GtkWidget* GtkBackend::content_of(detail::WindowId id) const {
    GtkWindowRecord* window = find(id);
    return window != nullptr ? GTK_WIDGET(window->box) : nullptr;
}

}  // namespace orvanta::shell::gtk
