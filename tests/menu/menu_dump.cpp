// SPDX-License-Identifier: MIT
#include "menu_dump.hpp"

namespace orvanta::testing {

namespace {

// What the renderer stores on its widgets.
constexpr const char* kIdKey = "orvanta-menu-id";
constexpr const char* kPredefinedKey = "orvanta-menu-predefined";

// The shortcut texts that the item's accelerator label displays, e.g. " Ctrl+X"; empty for
// none. Found the way GtkAccelLabel finds them: the item's accelerator closures, each looked up in
// its accel group, shown only when registered as visible.
std::string shortcut_text(GtkWidget* item) {
    std::string result;
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* node = closures; node != nullptr; node = node->next) {
        auto* closure = static_cast<GClosure*>(node->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (group == nullptr) continue;
        GtkAccelKey* key = gtk_accel_group_find(
            group,
            [](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean {
                return candidate == wanted;
            },
            closure);
        if (key == nullptr) continue;
        gchar* text = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
        result += std::string(" ") + text + ((key->accel_flags & GTK_ACCEL_VISIBLE) ? "" : " [invisible]");
        g_free(text);
    }
    g_list_free(closures);
    return result;
}

// Anything an item must not have: shown as a marker so the golden comparison catches it.
std::string oddities(GtkWidget* item) {
    std::string result;
    if (!gtk_widget_get_sensitive(item)) result += " [disabled]";
    if (!gtk_widget_get_visible(item)) result += " [hidden]";
    if (GTK_IS_CHECK_MENU_ITEM(item)) result += " [check]";
    if (gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item))) result += " [mnemonic]";
    return result;
}

void dump_menu(GtkWidget* shell, int depth, std::string& out) {
    for (GtkWidget* child : children_of(shell)) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
            out += "separator" + oddities(child) + "\n";
            continue;
        }
        const std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child));
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(child), kIdKey));
        std::string line;
        if (submenu != nullptr) {
            line = (depth == 0 ? "menu \"" : "submenu \"") + label + "\"";
        } else if (g_object_get_data(G_OBJECT(child), kPredefinedKey) != nullptr) {
            line = "predefined \"" + label + "\"";
        } else {
            line = std::string("item ") + (id != nullptr ? id : "(no identifier)") + " \"" + label + "\"";
        }
        out += line + shortcut_text(child) + oddities(child) + "\n";
        if (submenu != nullptr) dump_menu(submenu, depth + 1, out);
    }
}

}  // namespace

std::vector<GtkWidget*> children_of(GtkWidget* container) {
    std::vector<GtkWidget*> result;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* node = list; node != nullptr; node = node->next) result.push_back(GTK_WIDGET(node->data));
    g_list_free(list);
    return result;
}

std::string dump_menu_bar(GtkWidget* menu_bar) {
    std::string out;
    dump_menu(menu_bar, 0, out);
    return out;
}

}  // namespace orvanta::testing
