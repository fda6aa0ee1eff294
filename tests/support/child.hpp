// SPDX-License-Identifier: MIT
// Runs a program as a separate process for end-to-end tests: output captured to files, a
// deadline, and the process ended by its id when the deadline passes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

struct ChildRun {
    pid_t pid = -1;
    std::filesystem::path stdout_path;
    std::filesystem::path stderr_path;
};

// Starts `program` with `arguments`, the current environment plus `environment` (NAME=VALUE
// entries replace inherited ones), stdout/stderr redirected to files in `output_folder`. Unless
// `environment` says otherwise, the child has no session bus and its own XDG_RUNTIME_DIR (the
// folder "runtime" in `output_folder`): a user session of its own.
ChildRun start_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const std::filesystem::path& output_folder);

// Waits for the child to end; kills it (SIGKILL) when `timeout` passes. Returns the exit status,
// or -1 when it had to be killed or died of a signal.
int wait_child(ChildRun& run, std::chrono::milliseconds timeout);

// True while the process is alive.
bool child_alive(const ChildRun& run);

std::string read_text(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Polls `condition` every 50 ms until it holds or `timeout` passes.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        struct timespec pause {0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    return condition();
}

// A fresh temporary folder, removed when the object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvanta::testing
