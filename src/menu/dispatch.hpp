// SPDX-License-Identifier: MIT
// The menu command table: for every item identifier, its log line and what it does.
// handle_menu_event (menu.hpp) resolves an identifier here and carries the command out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta::menu {

enum class ActionKind {
    ObjectCall,    // "if (window.O) window.O.F()": a missing object makes it a no-op
    FunctionCall,  // "if (window.O?.F) window.O.F();": a missing function makes it a no-op
    RecentFile,    // menuHandlers.recent with the item identifier as its argument
    Script,        // a whole script, given as it stands
    Minimize,
    Maximize,
    Quit,
};

struct Action {
    ActionKind kind;
    std::string_view object;  // ObjectCall, FunctionCall
    std::string_view text;    // the function name (ObjectCall, FunctionCall) or the whole script
};

struct DispatchRow {
    std::string_view id;
    // The whole log line; for RecentFile rows the identifier is appended to it.
    std::string_view log_line;
    Action action;
};

std::span<const DispatchRow> dispatch_table();

// What a picked item does, resolved from the table.
struct MenuCommand {
    enum class Kind { Eval, Minimize, Maximize, Quit };
    std::string log_line;
    Kind kind;
    std::string script;  // Eval only
};

// The command of the row whose identifier equals `id` byte for byte, or nothing.
std::optional<MenuCommand> resolve_menu_command(std::string_view id);

}  // namespace orvanta::menu
