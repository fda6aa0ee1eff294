// SPDX-License-Identifier: MIT
// A program that is a script: a file whose "#!" line has the kernel run an interpreter for it,
// as Linux packages ship Python applications.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace orvanta::testing {

// Writes `path` as a runnable script whose first line is "#!" followed by `interpreter_line`
// (the interpreter and what follows it on that line).
inline std::filesystem::path write_script(const std::filesystem::path& path,
                                          const std::string& interpreter_line) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        << "#!" << interpreter_line << "\n# never read by the interpreter\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return path;
}

}  // namespace orvanta::testing
