// SPDX-License-Identifier: MIT
// Registers the built-in facilities and the asset scheme, and opens links with xdg-open.
#include <spawn.h>
#include <sys/types.h>

#include <utility>

#include "common/log.hpp"
#include "platform/platform.hpp"
#include "shell/gtk/facilities_gtk.hpp"

extern char** environ;

namespace orvanta::shell::gtk {

Result<void> open_with_default_handler(const std::string& link) {
    // argv, no shell: the link is one argument whatever characters it holds.
    std::string program = "xdg-open";
    std::string argument = link;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (failed != 0) return make_error("cannot start xdg-open: " + platform::system_error_text(failed));
    // Not waited for; GLib reaps it whenever it ends so no zombie is left behind.
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return {};
}

void install_facilities(bridge::Dispatcher& dispatcher, WebKitWebContext* context, const ShellConfig& config,
                        FacilityHost host) {
    facilities::FacilityTables tables;
    tables["app"] = facilities::app_info_operations(config.identity);
    tables["fs"] = facilities::file_system_operations(config.security.file_scope);
    tables["shell"] = facilities::link_operations(config.security.link_pattern, open_with_default_handler);
    tables["notification"] = facilities::notification_operations();
    tables["window"] = window_query_operations(host.window_of);
    tables["dialog"] = dialog_operations(host.window_of);
    facilities::install(dispatcher, std::move(tables));
    register_asset_scheme(context, std::move(host), config.security.remote_access);
}

}  // namespace orvanta::shell::gtk
