// SPDX-License-Identifier: MIT
// The commands themselves, with their log lines. Arguments arrive decoded, in table order.
#pragma once

#include <string>

#include "shell/shell.hpp"

namespace orvanta::commands {

shell::CommandResult read_text_file(const std::string& path);
shell::CommandResult write_text_file(const std::string& path, const std::string& content);
shell::CommandResult set_app_language(const std::string& language);
shell::CommandResult get_app_language();

}  // namespace orvanta::commands
