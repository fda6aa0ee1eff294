// SPDX-License-Identifier: MIT
// Shared pieces of the facility tests: test pages, a recorder standing in for xdg-open, and a
// PNG made on the spot.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvanta::shell::testing {

// A page whose script runs `script` after defining:
//   attempt(f)   -> { ok: true, value } or { ok: false, error }   (awaits f())
//   report(r)    -> orvanta.invoke('report', r)
std::string facility_page(const std::string& script);

// The same for a remote page that may be refused: it reports through its own server.
std::string remote_facility_page(const std::string& script);

// Puts an executable "xdg-open" into `folder` that appends its first argument, one line each,
// to `record`, and puts `folder` first on this process's PATH (posix_spawnp looks there).
void install_link_recorder(const std::filesystem::path& folder, const std::filesystem::path& record);
// The lines recorded so far.
std::vector<std::string> recorded_links(const std::filesystem::path& record);

// Writes a PNG of the given size. Returns false when it could not be written.
bool write_png(const std::filesystem::path& path, int width, int height);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvanta::shell::testing
