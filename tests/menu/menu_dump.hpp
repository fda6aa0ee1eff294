// SPDX-License-Identifier: MIT
// A rendered GtkMenuBar as text, one line per entry, for comparison with the golden files:
//   menu "Title" / submenu "Title" / item <identifier> "Label" / predefined "Label" / separator
// followed by any shortcut texts the entry displays (" Ctrl+X") and markers for what no entry
// may have (" [disabled]", " [hidden]", " [check]", " [mnemonic]"). Nesting is two spaces a level.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orvanta::testing {

std::string dump_menu_bar(GtkWidget* menu_bar);

std::vector<GtkWidget*> children_of(GtkWidget* container);

}  // namespace orvanta::testing
