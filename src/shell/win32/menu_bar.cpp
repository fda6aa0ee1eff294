// SPDX-License-Identifier: MIT
#include "shell/win32/menu_bar.hpp"

#include <array>
#include <string>

#include "shell/edit_items.hpp"

namespace orvanta::shell::win32 {

using platform::win32::widen;

namespace {

// The edit items' fixed command numbers follow the order of PredefinedItem.
UINT edit_command(PredefinedItem item) { return kCutCommand + static_cast<UINT>(item); }

// "Cut\tCtrl+X": Win32 shows the shortcut after a tab, right-aligned.
std::wstring label_of(const EditItem& item) { return widen(std::string(item.label) + "\tCtrl+" + item.key); }

// '&' marks a mnemonic in a Win32 menu label; "&&" shows one '&'.
std::wstring literal_label(const std::string& label) {
    std::wstring result;
    for (wchar_t c : widen(label)) {
        if (c == L'&') result += L'&';
        result += c;
    }
    return result;
}

// Visits the items depth first, in the same order in which append_entries numbers them: a command
// number and a position in ids_ agree only because both walks go alike. Separators and predefined
// items are passed over, as they take no number from the running count.
template <class Visit>
void for_each_item(const std::vector<MenuEntry>& entries, Visit& visit) {
    for (const MenuEntry& entry : entries) {
        if (const auto* item = std::get_if<MenuItem>(&entry.value)) visit(*item);
        if (const auto* nested = std::get_if<Submenu>(&entry.value)) for_each_item(nested->entries, visit);
    }
}

// Appends the entries to `menu`, numbering items from `next`. False when a call fails.
bool append_entries(HMENU menu, const std::vector<MenuEntry>& entries, UINT& next) {
    for (const MenuEntry& entry : entries) {
        BOOL done = FALSE;
        if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
            done = ::AppendMenuW(menu, MF_STRING, next++, literal_label(item->label).c_str());
        } else if (const auto* predefined = std::get_if<PredefinedItem>(&entry.value)) {
            done = ::AppendMenuW(menu, MF_STRING, edit_command(*predefined),
                                 label_of(edit_item_of(*predefined)).c_str());
        } else if (const auto* nested = std::get_if<Submenu>(&entry.value)) {
            // Until it is attached, nothing else owns the popup, so each failure below destroys it
            // here. DestroyMenu also takes the submenus already attached to it.
            HMENU popup = ::CreatePopupMenu();
            if (popup == nullptr) return false;
            if (!append_entries(popup, nested->entries, next)) {
                ::DestroyMenu(popup);
                return false;
            }
            // With MF_POPUP the number argument carries the submenu's handle, and a successful
            // call hands the popup to `menu`, which then destroys it along with itself.
            done = ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                                 literal_label(nested->title).c_str());
            if (!done) ::DestroyMenu(popup);
        } else {
            done = ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        }
        if (!done) return false;
    }
    return true;
}

}  // namespace

// A menu with Open, a submenu holding Recent, then Quit gives ids_ {Open, Recent, Quit}, so
// commands 1000, 1001 and 1002.
MenuCommands::MenuCommands(const MenuBar& bar) {
    auto visit = [this](const MenuItem& item) { ids_.push_back(item.id); };
    for (const Submenu& menu : bar.menus) for_each_item(menu.entries, visit);
}

std::optional<MenuCommand> MenuCommands::find(UINT command) const {
    for (const EditItem& edit : kEditItems) {
        if (edit_command(edit.item) == command) return MenuCommand{edit.item};
    }
    // The lower bound is tested first because the subtraction is unsigned and would wrap for
    // smaller numbers. With three items, 1002 gives ids_[2] and 1003 gives nullopt.
    if (command >= kFirstItemCommand && command - kFirstItemCommand < ids_.size())
        return MenuCommand{ids_[command - kFirstItemCommand]};
    return std::nullopt;
}

// A linear search: when several items share an identifier, the first one's number is returned.
std::optional<UINT> MenuCommands::command_of(std::string_view id) const {
    for (std::size_t n = 0; n < ids_.size(); ++n) {
        if (ids_[n] == id) return kFirstItemCommand + static_cast<UINT>(n);
    }
    return std::nullopt;
}

HMENU create_menu_bar(const MenuBar& bar) {
    HMENU menu_bar = ::CreateMenu();
    if (menu_bar == nullptr) return nullptr;
    // One count runs through all the menus without restarting, as ids_ does, so a number is unique
    // across the bar.
    UINT next = kFirstItemCommand;
    for (const Submenu& menu : bar.menus) {
        HMENU popup = ::CreatePopupMenu();
        const bool built = popup != nullptr && append_entries(popup, menu.entries, next) &&
                           ::AppendMenuW(menu_bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                                         literal_label(menu.title).c_str());
        // A popup that failed was not attached and needs its own DestroyMenu; the earlier ones
        // belong to menu_bar and go with it.
        if (!built) {
            if (popup != nullptr) ::DestroyMenu(popup);
            ::DestroyMenu(menu_bar);
            return nullptr;
        }
    }
    return menu_bar;
}

HACCEL create_edit_accelerators() {
    std::array<ACCEL, kEditItems.size()> table{};
    for (std::size_t n = 0; n < kEditItems.size(); ++n) {
        const EditItem& item = kEditItems[n];
        // FVIRTKEY reads the key as a virtual-key code, which for a letter equals its uppercase
        // ASCII character. The command is the one the menu item carries, so both routes end in the
        // same WM_COMMAND number.
        table[n] = ACCEL{FVIRTKEY | FCONTROL, static_cast<WORD>(item.key),
                         static_cast<WORD>(edit_command(item.item))};
    }
    return ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

}  // namespace orvanta::shell::win32
