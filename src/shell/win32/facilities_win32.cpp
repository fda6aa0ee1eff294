// SPDX-License-Identifier: MIT
// Registers the built-in facilities.
#include <utility>

#include "shell/facilities/shared_tables.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/default_handler.hpp"

namespace orvanta::shell::win32 {

void install_facilities(bridge::Dispatcher& dispatcher, const ShellConfig& config) {
    facilities::install(dispatcher, facilities::shared_tables(config, open_with_default_handler));
}

}  // namespace orvanta::shell::win32
