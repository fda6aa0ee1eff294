// SPDX-License-Identifier: MIT
// Where the analysis server's executable is looked for beside the shell, and in which order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server/server_names.hpp"

namespace orvanta::server {

enum class LaunchMode {
    Standalone,        // the long name in a standalone folder
    StandaloneLegacy,  // the short name in a standalone folder
    OneFile,           // a single executable directly beside the shell or in binaries/
};

struct ServerLocation {
    LaunchMode mode;
    std::filesystem::path executable;
    // The standalone folder that holds it, or the application directory for one-file.
    std::filesystem::path working_directory;
};

// The folder of `executable`, or "." when there is no executable path or it has no parent.
std::filesystem::path application_directory_of(const std::optional<std::filesystem::path>& executable);
// The folder of the running shell's executable, or ".".
std::filesystem::path application_directory();

// The first candidate that exists (any kind of file-system entry): the standalone folders
// binaries/backend, resources/binaries/backend and backend, each tried for the long then the
// short name; then the one-file candidates: long name in the application directory, long name
// in binaries/, short name in the application directory, short name in binaries/.
std::optional<ServerLocation> find_server(const std::filesystem::path& app_dir, const ServerNames& names);

// The standard output lines that announce the mode, in order.
std::vector<std::string> mode_log_lines(const ServerLocation& location);

}  // namespace orvanta::server
