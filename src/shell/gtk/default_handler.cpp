// SPDX-License-Identifier: MIT
// Links that leave the application open with the desktop's default handler, through xdg-open.
#include <spawn.h>
#include <sys/types.h>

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

}  // namespace orvanta::shell::gtk
