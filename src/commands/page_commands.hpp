// SPDX-License-Identifier: MIT
// The native commands offered to pages: read_text_file, write_text_file, set_app_language,
// get_app_language, relaunch_app. Main thread, one call at a time.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace orvanta::commands {

// The page command handler. Answers once with a value or one error text; relaunch_app ends the
// process instead of answering.
shell::CommandResult handle_page_command(const std::string& name, const nlohmann::json& args);

// The command-line arguments this instance received (program name excluded), for relaunch_app.
void set_relaunch_arguments(std::vector<std::string> arguments);

}  // namespace orvanta::commands
