// SPDX-License-Identifier: MIT
// Small helpers for in-process tests of the settings and the page commands: environment
// variables set for one scope, the standard output captured at the descriptor level (log lines
// bypass stdio), a temporary folder, and the OS error numbers the expected texts are built from.
// One implementation per OS, chosen in CMake.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvanta::testkit {

// Sets (or, with nullopt, unsets) a variable and restores the previous state when destroyed.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

void set_environment(const std::string& name, const std::optional<std::string>& value);

// Redirects file descriptor 1 to a temporary file until finish() (or destruction).
class CapturedOutput {
public:
    CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput();
    // Restores the standard output and returns everything written meanwhile.
    std::string finish();

private:
    int saved_fd_ = -1;
    std::filesystem::path file_;
    bool finished_ = false;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A name part that no other process, and no earlier call in this one, can have: the process id
// and 64 random bits. Test processes started together (ctest -j) must never share a folder.
std::string unique_name_part();
// This process's id (POSIX getpid, Windows GetCurrentProcessId).
unsigned long process_id();

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// OS error numbers for the situations the tests provoke.
struct ErrorCodes {
    int file_not_found;   // open a missing file in an existing folder
    int path_not_found;   // create a file in a missing folder
    int blocked_by_file;  // create folders where a regular file stands in the way
    int is_a_directory;   // read a folder as a file, or replace a folder by a file
};
ErrorCodes error_codes();

}  // namespace orvanta::testkit
