// SPDX-License-Identifier: MIT
// A platform-neutral menu description. The menu module builds it; a shell backend renders it.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace orvanta::shell {

// An item the user can pick; the shell reports `id` to the menu command handler.
struct MenuItem {
    std::string id;
    std::string label;
};

struct MenuSeparator {};

// The shell's own edit commands: labelled, given shortcut texts and acted on by the backend.
enum class PredefinedItem { Cut, Copy, Paste, SelectAll };

struct MenuEntry;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct MenuEntry {
    std::variant<MenuItem, MenuSeparator, PredefinedItem, Submenu> value;
};

struct MenuBar {
    std::vector<Submenu> menus;
};

}  // namespace orvanta::shell
