// SPDX-License-Identifier: MIT
// Renders a platform-neutral MenuBar as a GtkMenuBar.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/menu_model.hpp"

namespace orvanta::shell::gtk {

struct MenuCallbacks {
    std::function<void(const std::string& id)> on_item;       // an item was picked
    std::function<void(PredefinedItem item)> on_predefined;  // Cut, Copy, Paste or Select all
};

// Builds the menu bar widget. Every item enabled, no check marks, no accelerators except the
// predefined edit items (Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+A, registered on `accel_group` so they also
// work from the keyboard). Labels are shown literally (no mnemonics).
GtkWidget* create_menu_bar(const MenuBar& bar, GtkAccelGroup* accel_group, MenuCallbacks callbacks);

}  // namespace orvanta::shell::gtk
