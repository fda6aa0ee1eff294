// SPDX-License-Identifier: MIT
// A GTK module for the web application end-to-end tests (loaded through GTK_MODULES into the
// real program). It appends to the file named by ORVANTA_PROBE_FILE, one line each:
//   "context-menu: <action>,<action>,..." for every context menu the program lets open, read from
//     the view's context-menu signal after the program's own handler (separators are "-"); the
//     menu is then not shown;
//   "dialog title=<title> text=<message>" for every message dialog, which it then answers OK,
//     after typing "typed by the probe" into the dialog's text field when it has one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <string>

namespace {

constexpr guint kPollMs = 100;
constexpr const char* kHookedKey = "orvanta-probe-hooked";

std::string g_file;

void record(const std::string& line) { std::ofstream(g_file, std::ios::app) << line << '\n' << std::flush; }

std::string action_name(WebKitContextMenuAction action) {
    auto* type = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    GEnumValue* value = g_enum_get_value(type, action);
    std::string name = value != nullptr ? value->value_nick : std::to_string(static_cast<int>(action));
    g_type_class_unref(type);
    return name;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::string line = "context-menu: ";
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (i > 0) line += ",";
        line += webkit_context_menu_item_is_separator(item)
                    ? "-"
                    : action_name(webkit_context_menu_item_get_stock_action(item));
    }
    record(line);
    return TRUE;
}

GtkWidget* find_descendant(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = find_descendant(GTK_WIDGET(child->data), type);
    }
    g_list_free(children);
    return found;
}

void answer_dialog(GtkWidget* dialog) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    record(std::string("dialog title=") + (title != nullptr ? title : "") +
           " text=" + (text != nullptr ? text : ""));
    g_free(text);
    if (GtkWidget* entry = find_descendant(dialog, GTK_TYPE_ENTRY)) {
        gtk_entry_set_text(GTK_ENTRY(entry), "typed by the probe");
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

gboolean poll(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* node = windows; node != nullptr; node = node->next) {
        GtkWidget* window = GTK_WIDGET(node->data);
        if (g_object_get_data(G_OBJECT(window), kHookedKey) != nullptr) continue;
        if (GTK_IS_MESSAGE_DIALOG(window)) {
            if (!gtk_widget_get_visible(window)) continue;
            g_object_set_data(G_OBJECT(window), kHookedKey, GINT_TO_POINTER(1));
            answer_dialog(window);
            continue;
        }
        if (GtkWidget* view = find_descendant(window, WEBKIT_TYPE_WEB_VIEW)) {
            g_object_set_data(G_OBJECT(window), kHookedKey, GINT_TO_POINTER(1));
            g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        }
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    const char* file = g_getenv("ORVANTA_PROBE_FILE");
    if (file == nullptr) return;
    g_file = file;
    g_timeout_add(kPollMs, poll, nullptr);
}
