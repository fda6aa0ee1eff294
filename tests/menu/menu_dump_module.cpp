// SPDX-License-Identifier: MIT
// A GTK module for the end-to-end tests (loaded through GTK_MODULES): once the program has a
// window with a menu bar, writes that menu bar's text dump (menu_dump.hpp) to the file named by
// ORVANTA_MENU_DUMP_FILE, so the test can compare the real program's menu with the golden files.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "menu_dump.hpp"

namespace {

constexpr guint kPollMs = 100;
constexpr int kMaxPolls = 600;  // give up after a minute (the module also loads in helper processes)

GtkWidget* find_menu_bar(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    for (GtkWidget* child : orvanta::testing::children_of(widget)) {
        if (GtkWidget* found = find_menu_bar(child)) return found;
    }
    return nullptr;
}

struct Poll {
    std::string file;
    int remaining = kMaxPolls;
};

gboolean poll_for_menu_bar(gpointer data) {
    auto* poll = static_cast<Poll*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* bar = nullptr;
    for (GList* node = windows; node != nullptr && bar == nullptr; node = node->next) {
        bar = find_menu_bar(GTK_WIDGET(node->data));
    }
    g_list_free(windows);
    if (bar != nullptr) {
        // Written whole under another name first, so the test never reads half a dump.
        const std::string partial = poll->file + ".partial";
        std::ofstream(partial, std::ios::binary) << orvanta::testing::dump_menu_bar(bar);
        std::rename(partial.c_str(), poll->file.c_str());
    }
    if (bar != nullptr || --poll->remaining <= 0) {
        delete poll;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    const char* file = g_getenv("ORVANTA_MENU_DUMP_FILE");
    if (file == nullptr) return;
    g_timeout_add(kPollMs, poll_for_menu_bar, new Poll{file});
}
