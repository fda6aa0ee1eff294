// SPDX-License-Identifier: MIT
// The facility tables every backend offers alike; a backend adds its window and dialog tables
// and its way of opening a link with the system's default handler.
#pragma once

#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {

inline FacilityTables shared_tables(const ShellConfig& config, LinkOpener open_with_default_handler) {
    FacilityTables tables;
    tables["app"] = app_info_operations(config.identity);
    tables["fs"] = file_system_operations(config.security.file_scope);
    tables["shell"] = link_operations(config.security.link_pattern, std::move(open_with_default_handler));
    tables["notification"] = notification_operations();
    return tables;
}

}  // namespace orvanta::shell::facilities
