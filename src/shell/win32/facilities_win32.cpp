// SPDX-License-Identifier: MIT
// Registers the built-in facilities.
#include <utility>

#include "shell/facilities/shared_tables.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/default_handler.hpp"
#include "shell/win32/facilities_win32.hpp"

namespace orvanta::shell::win32 {

// Takes the shared tables, with links going to the system's default handler, adds the two that
// need a native window, and installs them all in one call.
void install_facilities(bridge::Dispatcher& dispatcher, const ShellConfig& config, WindowByLabel window_by_label) {
    facilities::FacilityTables tables = facilities::shared_tables(config, open_with_default_handler);
    tables["window"] = window_query_operations(window_by_label);
    // The last use may move the lookup; the line above needs its own copy.
    tables["dialog"] = dialog_operations(std::move(window_by_label));
    facilities::install(dispatcher, std::move(tables));
}

}  // namespace orvanta::shell::win32
