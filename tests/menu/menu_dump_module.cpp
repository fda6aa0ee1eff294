// SPDX-License-Identifier: MIT
// A GTK module for the end-to-end tests (loaded through GTK_MODULES). Once the program has a
// window with a menu bar, it writes that menu bar's text dump (menu_dump.hpp) to the file named by
// ORVANTA_MENU_DUMP_FILE; once that window is shown, it writes the window's X id to the file named
// by ORVANTA_MENU_WINDOW_FILE, so the test knows which window to give the keys to. A Wayland client
// has no window ids: there it writes its process id, by which the compositor lists its windows.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "menu_dump.hpp"

namespace {

constexpr guint kPollMs = 100;
constexpr int kMaxPolls = 1200;  // give up after two minutes (the module also loads in helper processes)

GtkWidget* find_menu_bar(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    for (GtkWidget* child : orvanta::testing::children_of(widget)) {
        if (GtkWidget* found = find_menu_bar(child)) return found;
    }
    return nullptr;
}

GtkWidget* find_menu_bar_anywhere() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* bar = nullptr;
    for (GList* node = windows; node != nullptr && bar == nullptr; node = node->next) {
        bar = find_menu_bar(GTK_WIDGET(node->data));
    }
    g_list_free(windows);
    return bar;
}

// Written whole under another name first, so the test never reads half a file.
void write_file(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    std::ofstream(partial, std::ios::binary) << text;
    std::rename(partial.c_str(), path.c_str());
}

struct Poll {
    std::string dump_file;
    std::string window_file;
    bool dumped = false;
    int remaining = kMaxPolls;
};

gboolean poll_for_menu_bar(gpointer data) {
    auto* poll = static_cast<Poll*>(data);
    bool done = false;
    if (GtkWidget* bar = find_menu_bar_anywhere()) {
        if (!poll->dumped) {
            write_file(poll->dump_file, orvanta::testing::dump_menu_bar(bar));
            poll->dumped = true;
        }
        GtkWidget* window = gtk_widget_get_toplevel(bar);
        GdkWindow* shown = gtk_widget_get_mapped(window) ? gtk_widget_get_window(window) : nullptr;
        if (shown != nullptr && GDK_IS_X11_WINDOW(shown)) {
            write_file(poll->window_file, std::to_string(gdk_x11_window_get_xid(shown)) + "\n");
            done = true;
        } else if (shown != nullptr && GDK_IS_WAYLAND_WINDOW(shown)) {
            write_file(poll->window_file, std::to_string(::getpid()) + "\n");
            done = true;
        }
    }
    if (done || --poll->remaining <= 0) {
        delete poll;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    const char* dump_file = g_getenv("ORVANTA_MENU_DUMP_FILE");
    const char* window_file = g_getenv("ORVANTA_MENU_WINDOW_FILE");
    if (dump_file == nullptr || window_file == nullptr) return;
    g_timeout_add(kPollMs, poll_for_menu_bar, new Poll{dump_file, window_file});
}
