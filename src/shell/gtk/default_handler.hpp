// SPDX-License-Identifier: MIT
// Links that leave the application go to the system's default handler (the user's browser, mail
// program...). Only links that passed the link pattern get here. Main thread only.
#pragma once

#include <string>

#include "common/result.hpp"

namespace orvanta::shell::gtk {

// Starts xdg-open (found on PATH) for the link, without a shell; never waits for it to end.
Result<void> open_with_default_handler(const std::string& link);

}  // namespace orvanta::shell::gtk
