// SPDX-License-Identifier: MIT
#include "server/discovery.hpp"

#include <array>

#include "platform/platform.hpp"
#include "server/quoted_form.hpp"

namespace orvanta::server {

namespace fs = std::filesystem;

// A bare file name such as "app.exe" has an empty parent path, so it also yields ".", which leaves
// the paths built on it relative to the current directory.
fs::path application_directory_of(const std::optional<fs::path>& executable) {
    if (!executable) return ".";
    fs::path folder = executable->parent_path();
    if (folder.empty()) return ".";
    return folder;
}

fs::path application_directory() { return application_directory_of(platform::current_executable()); }

std::optional<ServerLocation> find_server(const fs::path& app_dir, const ServerNames& names) {
    const std::array<fs::path, 3> standalone_folders = {
        app_dir / "binaries" / "backend",
        app_dir / "resources" / "binaries" / "backend",
        app_dir / "backend",
    };
    // The folder outranks the name here: a short name in binaries/backend is chosen before a long
    // name in resources/binaries/backend.
    for (const fs::path& folder : standalone_folders) {
        if (fs::path long_path = folder / names.long_name; platform::path_exists(long_path)) {
            return ServerLocation{LaunchMode::Standalone, std::move(long_path), folder};
        }
        if (fs::path short_path = folder / names.short_name; platform::path_exists(short_path)) {
            return ServerLocation{LaunchMode::StandaloneLegacy, std::move(short_path), folder};
        }
    }
    // Here the name outranks the folder: the long name in binaries/ is tried before the short name
    // directly in the application directory.
    const std::array<fs::path, 4> one_file_candidates = {
        app_dir / names.long_name,
        app_dir / "binaries" / names.long_name,
        app_dir / names.short_name,
        app_dir / "binaries" / names.short_name,
    };
    for (const fs::path& candidate : one_file_candidates) {
        if (platform::path_exists(candidate)) return ServerLocation{LaunchMode::OneFile, candidate, app_dir};
    }
    // The launcher turns this into an error that names the application directory, and starts
    // nothing.
    return std::nullopt;
}

std::vector<std::string> mode_log_lines(const ServerLocation& location) {
    switch (location.mode) {
        case LaunchMode::Standalone:
            return {"[FastAPI] Mode STANDALONE detecte: " + quoted_path(location.working_directory),
                    "[FastAPI] Lancement backend: " + quoted_path(location.executable)};
        case LaunchMode::StandaloneLegacy:
            return {"[FastAPI] Mode STANDALONE (legacy) detecte: " + quoted_path(location.working_directory)};
        case LaunchMode::OneFile:
            // The executable is logged instead of the working directory, which is the same for all
            // four one-file candidates and would not tell them apart.
            return {"[FastAPI] Mode ONEFILE detecte: " + quoted_path(location.executable)};
    }
    // Reached only when the mode holds a value outside the enumerators, since each case above
    // returns.
    return {};
}

}  // namespace orvanta::server
