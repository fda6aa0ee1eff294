// SPDX-License-Identifier: MIT
// The Orvanta desktop shell's entry point. Command-line arguments are not read; they are only
// kept so that relaunch_app can hand them to the next instance.
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "commands/page_commands.hpp"
#include "server/lifecycle.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    orvanta::commands::set_relaunch_arguments(std::move(arguments));
    return orvanta::app::run_application(orvanta::server::setup_hook);
}
