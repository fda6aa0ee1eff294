// SPDX-License-Identifier: MIT
// Window queries: always about the window of the page that asks, never another one. Sizes and
// positions are in GTK's logical pixels; scale_factor converts them to device pixels.
#include <gdk/gdkwayland.h>

#include <cctype>
#include <utility>

#include "shell/gtk/facilities_gtk.hpp"

namespace orvanta::shell::gtk {

using nlohmann::json;

namespace {

// In nlohmann's initializer lists, pairs that each begin with a string make an object, so
// size(800, 600) gives {"width": 800, "height": 600}.
json size(int width, int height) { return {{"width", width}, {"height", height}}; }
json point(int x, int y) { return {{"x", x}, {"y", y}}; }

// A null monitor becomes JSON null, so callers can hand over whatever GDK returned without
// checking it first.
json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    // The string belongs to the monitor and must not be freed; it may be null, which the page gets
    // as a null name.
    const char* model = gdk_monitor_get_model(monitor);
    return {
        {"name", model != nullptr ? json(model) : json(nullptr)},
        {"position", point(geometry.x, geometry.y)},
        {"size", size(geometry.width, geometry.height)},
        {"work_area",
         {{"position", point(work_area.x, work_area.y)}, {"size", size(work_area.width, work_area.height)}}},
        {"scale_factor", gdk_monitor_get_scale_factor(monitor)},
    };
}

// The X window exists only once the window has been shown; before that GTK's own figures are
// all there is.
GdkWindow* shown(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // Having a GdkWindow is not enough: a realized widget has one before it is mapped.
    return gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window)) ? gdk : nullptr;
}

// A window that is not realized yet has no state flags, so is_minimized and is_fullscreen answer
// false for it.
GdkWindowState state_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk != nullptr ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

json inner_size(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return size(width, height);
}

// The frame extents include the title bar and borders the window manager adds. With a 30 pixel
// title bar and no borders, an 800 by 600 window reports 800 by 630 once shown, but 800 by 600
// before that, when inner_size stands in.
json outer_size(GtkWindow* window) {
    if (GdkWindow* gdk = shown(window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return size(frame.width, frame.height);
    }
    return inner_size(window);
}

// A Wayland client is never told where its window is on screen (GTK answers 0, 0 whatever the
// truth): the position is unknown there, and the page is told so (null) rather than a guess.
bool position_known(GtkWindow* window) {
    return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

json inner_position(GtkWindow* window) {
    if (!position_known(window)) return nullptr;
    int x = 0, y = 0;
    if (GdkWindow* gdk = shown(window)) {
        // The origin is the corner of the content inside the window manager's frame, in root
        // coordinates. Before the window is shown, the fallback below gives the same point as
        // outer_position.
        gdk_window_get_origin(gdk, &x, &y);
    } else {
        gtk_window_get_position(window, &x, &y);
    }
    return point(x, y);
}

json outer_position(GtkWindow* window) {
    if (!position_known(window)) return nullptr;
    if (GdkWindow* gdk = shown(window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return point(frame.x, frame.y);
    }
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return point(x, y);
}

// Being realized is enough here, unlike in shown(). Without a GdkWindow, the monitor is looked up
// from the position GTK holds for the window.
GdkMonitor* current_monitor(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
        return gdk_display_get_monitor_at_window(display, gdk);
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return gdk_display_get_monitor_at_point(display, x, y);
}

GdkMonitor* primary_monitor(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // X servers without RandR's primary output (Xvfb) name none; the first monitor stands in.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // With no monitor at all this is null too, and monitor_json turns it into JSON null.
    return primary != nullptr ? primary : gdk_display_get_monitor(display, 0);
}

json available_monitors(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    json monitors = json::array();
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return monitors;
}

std::string lower(std::string text) {
    // The cast to unsigned char matters: a negative char, as in a non-ASCII theme name, is
    // undefined behaviour for tolower.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// GTK 3 has no colour-scheme setting of its own: a dark preference or a dark theme variant
// ("Adwaita-dark", "Adwaita:dark") is what the desktop says.
json theme(GtkWindow* window) {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // g_object_get hands out a copy of the theme name, so it is freed below once lower() has made
    // its own string.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
                 nullptr);
    const std::string theme_name = name != nullptr ? lower(name) : "";
    g_free(name);
    // ":dark" counts anywhere in the name, "-dark" only at its end. "adwaita-dark" has 12
    // characters, so the comparison starts at 7 and matches. The length check keeps the
    // subtraction from wrapping around on names shorter than five characters.
    const bool dark = prefer_dark || theme_name.find(":dark") != std::string::npos ||
                      (theme_name.size() >= 5 && theme_name.compare(theme_name.size() - 5, 5, "-dark") == 0);
    return dark ? "dark" : "light";
}

using Query = json (*)(GtkWindow*);

struct QueryRow {
    const char* operation;
    Query query;
};

// Each row becomes one operation, so a new query needs only a row here. The lambdas must return
// json exactly to convert to the Query pointer, hence the spelled-out return types. Comparing a
// gboolean, which is an int, with FALSE makes the page receive true or false instead of a number.
const QueryRow kQueries[] = {
    {"inner_size", inner_size},
    {"outer_size", outer_size},
    {"inner_position", inner_position},
    {"outer_position", outer_position},
    {"scale_factor", [](GtkWindow* w) -> json { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }},
    {"current_monitor", [](GtkWindow* w) { return monitor_json(current_monitor(w)); }},
    {"primary_monitor", [](GtkWindow* w) { return monitor_json(primary_monitor(w)); }},
    {"available_monitors", available_monitors},
    {"title",
     [](GtkWindow* w) -> json {
         const char* title = gtk_window_get_title(w);
         return title != nullptr ? title : "";
     }},
    {"theme", theme},
    {"is_maximized", [](GtkWindow* w) -> json { return gtk_window_is_maximized(w) != FALSE; }},
    {"is_minimized", [](GtkWindow* w) -> json { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }},
    {"is_fullscreen", [](GtkWindow* w) -> json { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }},
    {"is_focused", [](GtkWindow* w) -> json { return gtk_window_is_active(w) != FALSE; }},
    {"is_visible", [](GtkWindow* w) -> json { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; }},
    {"is_decorated", [](GtkWindow* w) -> json { return gtk_window_get_decorated(w) != FALSE; }},
    {"is_resizable", [](GtkWindow* w) -> json { return gtk_window_get_resizable(w) != FALSE; }},
};

}  // namespace

// The window is looked up by the caller's label on every call, not once at registration, so a
// window closed in the meantime gives an error instead of a dangling pointer. The request's
// arguments are ignored, so a page cannot name another window.
facilities::OperationTable window_query_operations(std::function<GtkWindow*(const std::string&)> window_by_label) {
    facilities::OperationTable operations;
    for (const QueryRow& row : kQueries) {
        // Both captures are copies because the handlers outlive this function and its parameter.
        operations[row.operation] = [window_by_label, row](const json&,
                                                     const bridge::PageLocation& caller) -> CommandResult {
            // Calling an empty std::function would throw, so a missing lookup is treated like a
            // window that is gone.
            GtkWindow* window = window_by_label ? window_by_label(caller.window_label) : nullptr;
            if (window == nullptr) {
                return make_error(std::string("window.") + row.operation + ": the window \"" +
                                  caller.window_label + "\" is gone");
            }
            // A null answer, such as a position under Wayland, goes back as a result and not as an
            // error.
            return row.query(window);
        };
    }
    return operations;
}

}  // namespace orvanta::shell::gtk
