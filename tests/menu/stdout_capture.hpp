// SPDX-License-Identifier: MIT
// Sends everything written to the process's standard output to a file while the object lives,
// so a test can read the exact log lines that a call wrote.
#pragma once

#include <filesystem>
#include <string>

namespace orvanta::testing {

class StdoutCapture {
public:
    // Truncates `file` and redirects the standard output into it.
    explicit StdoutCapture(std::filesystem::path file);
    // Restores the standard output.
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written so far.
    std::string text() const;

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

std::string read_whole_file(const std::filesystem::path& file);

}  // namespace orvanta::testing
