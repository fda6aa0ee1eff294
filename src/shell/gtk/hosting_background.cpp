// SPDX-License-Identifier: MIT
// A window's own background, painted natively from its first frame: the compositor shows the
// window at once in its page's colours, long before a web process has painted the page.
#include "shell/core/gradient.hpp"
#include "shell/gtk/hosting_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

gboolean on_draw_background(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto& background = *static_cast<const WindowBackground*>(data);
    paint_background(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                     background);
    return FALSE;  // the window's content, its web view among it, paints over it
}

}  // namespace

void paint_background(cairo_t* cr, double width, double height, const WindowBackground& background) {
    if (background.stops.empty()) return;
    const core::GradientLine line = core::gradient_line(background, width, height);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(line.x0, line.y0, line.x1, line.y1);
    for (const GradientStop& stop : background.stops) {
        cairo_pattern_add_color_stop_rgb(pattern, stop.offset, ((stop.rgb >> 16) & 0xff) / 255.0,
                                         ((stop.rgb >> 8) & 0xff) / 255.0, (stop.rgb & 0xff) / 255.0);
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

void paint_background_natively(GtkWindow* window, const WindowBackground& background) {
    if (background.stops.empty()) return;
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect_data(
        window, "draw", G_CALLBACK(on_draw_background), new WindowBackground(background),
        [](gpointer data, GClosure*) { delete static_cast<WindowBackground*>(data); }, GConnectFlags{});
}

}  // namespace orvanta::shell::gtk
