// SPDX-License-Identifier: MIT
// The shell's own edit items (PredefinedItem): how they look and what they ask of a page. The
// same in every interface language and on every backend, so written down once, here.
#pragma once

#include <array>

#include "shell/menu_model.hpp"

namespace orvanta::shell {

struct EditItem {
    PredefinedItem item;
    const char* label;    // "Cut"; the menus add the shortcut text their toolkit shows
    char key;             // the letter pressed with Ctrl, as shown: 'X'
    const char* command;  // the editing command web engines know it by ("Cut", "SelectAll")
    const char* id;       // a name for logs and journals: "cut", "select_all"
};

inline constexpr std::array<EditItem, 4> kEditItems = {{
    {PredefinedItem::Cut, "Cut", 'X', "Cut", "cut"},
    {PredefinedItem::Copy, "Copy", 'C', "Copy", "copy"},
    {PredefinedItem::Paste, "Paste", 'V', "Paste", "paste"},
    {PredefinedItem::SelectAll, "Select all", 'A', "SelectAll", "select_all"},
}};

constexpr const EditItem& edit_item_of(PredefinedItem item) {
    for (const EditItem& entry : kEditItems) {
        if (entry.item == item) return entry;
    }
    return kEditItems.back();
}

}  // namespace orvanta::shell
