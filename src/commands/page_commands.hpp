// SPDX-License-Identifier: MIT
// The native commands offered to pages: read_text_file, write_text_file, set_app_language,
// get_app_language, relaunch_app. One call at a time; the file commands may run on a worker
// thread, the others run on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace orvanta::commands {

// The page command handler. Answers once with a value or one error text; relaunch_app ends the
// process instead of answering.
shell::CommandResult handle_page_command(const std::string& name, const nlohmann::json& args);

// True for the commands that work on files only (read_text_file, write_text_file): they may run
// on a thread of their own. The language commands and relaunch_app stay on the main thread.
bool runs_off_main_thread(const std::string& name);

// The command-line arguments this instance received (program name excluded), for relaunch_app.
void set_relaunch_arguments(std::vector<std::string> arguments);

// Run by relaunch_app just before it starts the next instance: whatever would make that instance
// refuse to start (this one's claim on the session) is given up there.
void set_before_relaunch(std::function<void()> prepare);

}  // namespace orvanta::commands
