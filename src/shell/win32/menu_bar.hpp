// SPDX-License-Identifier: MIT
// Renders a platform-neutral MenuBar as a native Win32 menu bar (HMENU) and maps the command
// numbers of WM_COMMAND back to what was picked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/windows/win32.hpp"
#include "shell/menu_model.hpp"

namespace orvanta::shell::win32 {

// Command numbers. The predefined edit items have fixed ones; the items of the model are
// numbered from kFirstItemCommand in the order they appear (depth first), so every window that
// carries the same model uses the same numbers.
inline constexpr UINT kCutCommand = 100;
inline constexpr UINT kCopyCommand = 101;
inline constexpr UINT kPasteCommand = 102;
inline constexpr UINT kSelectAllCommand = 103;
inline constexpr UINT kFirstItemCommand = 1000;

// What a command number stands for: an item's identifier, or a predefined edit item.
using MenuCommand = std::variant<std::string, PredefinedItem>;

class MenuCommands {
public:
    explicit MenuCommands(const MenuBar& bar);
    std::optional<MenuCommand> find(UINT command) const;
    // The command number of the item with that identifier.
    std::optional<UINT> command_of(std::string_view id) const;

private:
    std::vector<std::string> ids_;  // ids_[n] has command kFirstItemCommand + n
};

// Builds the menu bar: every item enabled, no check marks, labels shown literally ('&' is
// doubled so it is no mnemonic), predefined items labelled "Cut\tCtrl+X" etc. in every language.
// The caller owns the result (a menu set on a window is destroyed with it). nullptr on failure.
HMENU create_menu_bar(const MenuBar& bar);

// Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A to the predefined items' commands. The caller owns it.
HACCEL create_edit_accelerators();

}  // namespace orvanta::shell::win32
