// SPDX-License-Identifier: MIT
// One run of the packaged shell under the test display, as a user sees it: the splash window,
// then the main window with the demo analysis server's interface and the desktop entry's window
// class, then a close request that stops the server and ends the program with status 0.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

struct PackagedRun {
    std::filesystem::path program;  // what is started, e.g. the /usr/bin/orvanta link
    std::filesystem::path app_dir;  // the folder of the resolved executable
    std::string window_class;       // StartupWMClass of the desktop entry
    std::filesystem::path output;   // an existing folder for stdout.txt and stderr.txt
    std::vector<std::pair<std::string, std::string>> environment;
};

// Runs it with gtest assertions; the caller checks HasFatalFailure() when it goes on.
void run_packaged_shell(const PackagedRun& run);

// The first "Key=" line of the [Desktop Entry] group, without the key; empty when missing.
std::string desktop_entry_value(const std::filesystem::path& file, const std::string& key);

// Runs a shell command line, returns its standard output; `status` gets the exit status.
std::string command_output(const std::string& command, int* status = nullptr);

}  // namespace orvanta::testing
