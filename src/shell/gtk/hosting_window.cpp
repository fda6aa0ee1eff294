// SPDX-License-Identifier: MIT
// The window side of hosting a page: its size before it is shown, and keys to the page first.
#include <algorithm>

#include "shell/gtk/hosting_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

// GtkWindow's own key handling runs accelerators and mnemonics first and the focused widget
// after, so Ctrl+C would copy with the Edit menu's command and never reach the page. This
// handler runs before it: the focused widget first, then accelerators and mnemonics, then the
// window's own key bindings (focus moves), the order GtkWindow keeps for the rest.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    // The web view hands every key to the page and answers "handled"; a key that neither the page
    // nor the engine used comes back through the event loop, and then passes through here.
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    if (gtk_window_activate_key(window, event)) return TRUE;
    // GtkWindow's class handler would propagate the key again, so it is kept from running; the
    // key bindings above it (GtkWidget's) still get their turn.
    auto* widget_class = static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_WIDGET));
    if (widget_class->key_press_event != nullptr) widget_class->key_press_event(widget, event);
    return TRUE;
}

}  // namespace

void lay_out_while_hidden(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    // A hidden toplevel is never allocated, so its web view would report a 0 x 0 viewport until
    // the window is shown. Realizing creates the native window without mapping it.
    gtk_widget_realize(widget);
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    GtkRequisition minimum{}, natural{};
    gtk_widget_get_preferred_size(widget, &minimum, &natural);
    GtkAllocation allocation{0, 0, std::max(width, minimum.width), std::max(height, minimum.height)};
    gtk_widget_size_allocate(widget, &allocation);
}

void give_keys_to_focus_first(GtkWindow* window) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace orvanta::shell::gtk
