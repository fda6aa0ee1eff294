// SPDX-License-Identifier: MIT
// Registers the built-in facilities.
#include <utility>

#include "shell/facilities/facilities.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/default_handler.hpp"

namespace orvanta::shell::win32 {

void install_facilities(bridge::Dispatcher& dispatcher, const ShellConfig& config) {
    facilities::FacilityTables tables;
    tables["app"] = facilities::app_info_operations(config.identity);
    tables["fs"] = facilities::file_system_operations(config.security.file_scope);
    tables["shell"] = facilities::link_operations(config.security.link_pattern, open_with_default_handler);
    tables["notification"] = facilities::notification_operations();
    facilities::install(dispatcher, std::move(tables));
}

}  // namespace orvanta::shell::win32
