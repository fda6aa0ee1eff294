// SPDX-License-Identifier: MIT
#include "shell/gtk/menu_bar.hpp"

#include <memory>
#include <utility>

#include "shell/edit_items.hpp"

namespace orvanta::shell::gtk {

namespace {

// Widget data: an item's identifier (text), and a predefined item's kind (PredefinedItem + 1, so
// that no kind reads as a null pointer). Tests read them back from the rendered widgets.
constexpr const char* kIdKey = "orvanta-menu-id";
constexpr const char* kPredefinedKey = "orvanta-menu-predefined";

// Every item's signal handler holds a reference, so the callbacks live exactly as long as the
// last item that can still fire.
using SharedCallbacks = std::shared_ptr<const MenuCallbacks>;

void release_callbacks(gpointer data, GClosure*) { delete static_cast<SharedCallbacks*>(data); }

void connect_activate(GtkWidget* widget, GCallback handler, const SharedCallbacks& callbacks) {
    g_signal_connect_data(widget, "activate", handler, new SharedCallbacks(callbacks), release_callbacks,
                          GConnectFlags{});
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
    const auto& callbacks = *static_cast<SharedCallbacks*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kIdKey));
    if (id != nullptr && callbacks->on_item) callbacks->on_item(id);
}

void on_predefined_activate(GtkMenuItem* widget, gpointer data) {
    const auto& callbacks = *static_cast<SharedCallbacks*>(data);
    const int stored = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kPredefinedKey));
    if (stored > 0 && callbacks->on_predefined)
        callbacks->on_predefined(static_cast<PredefinedItem>(stored - 1));
}

// Labels are shown literally: gtk_menu_item_new_with_label does not parse mnemonics, so an
// underscore in a label stays an underscore.
GtkWidget* labelled_item(const std::string& label) {
    GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
    gtk_widget_show(widget);
    return widget;
}

GtkWidget* item_widget(const MenuItem& item, const SharedCallbacks& callbacks) {
    GtkWidget* widget = labelled_item(item.label);
    g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(item.id.c_str()), g_free);
    connect_activate(widget, G_CALLBACK(on_item_activate), callbacks);
    return widget;
}

GtkWidget* predefined_widget(PredefinedItem item, GtkAccelGroup* accel_group,
                             const SharedCallbacks& callbacks) {
    const EditItem& look = edit_item_of(item);
    GtkWidget* widget = labelled_item(look.label);
    g_object_set_data(G_OBJECT(widget), kPredefinedKey, GINT_TO_POINTER(static_cast<int>(item) + 1));
    // Visible, so the menu shows the shortcut text; on the window's group, so the keys work
    // without opening the menu.
    gtk_widget_add_accelerator(widget, "activate", accel_group,
                               gdk_unicode_to_keyval(g_unichar_tolower(look.key)), GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    connect_activate(widget, G_CALLBACK(on_predefined_activate), callbacks);
    return widget;
}

GtkWidget* separator_widget() {
    GtkWidget* widget = gtk_separator_menu_item_new();
    gtk_widget_show(widget);
    return widget;
}

GtkWidget* submenu_widget(const Submenu& submenu, GtkAccelGroup* accel_group,
                          const SharedCallbacks& callbacks);

GtkWidget* entry_widget(const MenuEntry& entry, GtkAccelGroup* accel_group,
                        const SharedCallbacks& callbacks) {
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) return item_widget(*item, callbacks);
    if (const auto* predefined = std::get_if<PredefinedItem>(&entry.value))
        return predefined_widget(*predefined, accel_group, callbacks);
    if (const auto* nested = std::get_if<Submenu>(&entry.value))
        return submenu_widget(*nested, accel_group, callbacks);
    return separator_widget();
}

// A titled item that opens a menu of the submenu's entries.
GtkWidget* submenu_widget(const Submenu& submenu, GtkAccelGroup* accel_group,
                          const SharedCallbacks& callbacks) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : submenu.entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry_widget(entry, accel_group, callbacks));
    }
    GtkWidget* title = labelled_item(submenu.title);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    return title;
}

}  // namespace

GtkWidget* create_menu_bar(const MenuBar& bar, GtkAccelGroup* accel_group, MenuCallbacks callbacks) {
    const auto shared = std::make_shared<const MenuCallbacks>(std::move(callbacks));
    GtkWidget* menu_bar = gtk_menu_bar_new();
    for (const Submenu& menu : bar.menus) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), submenu_widget(menu, accel_group, shared));
    }
    gtk_widget_show(menu_bar);
    return menu_bar;
}

}  // namespace orvanta::shell::gtk
