// SPDX-License-Identifier: MIT
// The menu catalogue as data: the fourteen menus, their items, separators, predefined edit items
// and nested submenus, in the order they are shown. Labels are looked up by key at build time.
#pragma once

#include <span>
#include <string_view>

#include "menu/menu.hpp"
#include "shell/menu_model.hpp"

namespace orvanta::menu {

enum class CatalogueKind {
    Menu,  // starts a top-level menu; `label_key` is its title key
    Item,  // `id` and `label_key`
    Separator,
    Predefined,  // `predefined`
    Submenu,     // starts a nested submenu inside the current menu; `label_key` is its title key
    EndSubmenu,  // closes the nested submenu
};

struct CatalogueRow {
    CatalogueKind kind;
    std::string_view id;
    std::string_view label_key;
    shell::PredefinedItem predefined = shell::PredefinedItem::Cut;
};

// Every row of the menu bar, top-level menus in order from left to right.
std::span<const CatalogueRow> menu_catalogue();

// The menu bar built from the catalogue with `labels`; build_menu_bar uses the language's table.
shell::MenuBar build_menu_bar_with(const LabelTable& labels);

}  // namespace orvanta::menu
