// SPDX-License-Identifier: MIT
// Links that leave the application go to the system's default handler (the user's browser, mail
// program...). Only links that passed the link pattern get here.
#pragma once

#include <string>

#include "common/result.hpp"

namespace orvanta::shell::win32 {

// ShellExecuteW's "open": the handler registered for the link's scheme.
Result<void> open_with_default_handler(const std::string& link);

}  // namespace orvanta::shell::win32
