// SPDX-License-Identifier: MIT
// Registers the built-in facilities and the asset scheme.
#include <utility>

#include "shell/facilities/shared_tables.hpp"
#include "shell/gtk/default_handler.hpp"
#include "shell/gtk/facilities_gtk.hpp"

namespace orvanta::shell::gtk {

// The shared tables come first, and the two GTK tables are then put in under "window" and
// "dialog", replacing any entry of the same name.
void install_facilities(bridge::Dispatcher& dispatcher, WebKitWebContext* context, const ShellConfig& config,
                        FacilityHost host) {
    facilities::FacilityTables tables = facilities::shared_tables(config, open_with_default_handler);
    tables["window"] = window_query_operations(host.window_by_label);
    tables["dialog"] = dialog_operations(host.window_by_label);
    facilities::install(dispatcher, std::move(tables));
    // The host is moved only here, since the tables above still copy its window_by_label.
    register_asset_scheme(context, std::move(host), config.security.remote_access);
}

}  // namespace orvanta::shell::gtk
