// SPDX-License-Identifier: MIT
// A process that is not our child, opened so that it stays that process: whatever is done
// through it can never reach another process that reused its id in the meantime. For ending a
// server left behind by an earlier run, whose identity is checked first and which is ended
// later. One implementation per OS, chosen in CMake. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace orvanta::platform {

// Movable, not copyable. Linux: a pidfd; Windows: a process handle.
class ProcessRef {
public:
    ProcessRef() = default;
    ProcessRef(std::intptr_t native, std::uint32_t pid) : native_(native), pid_(pid) {}
    ProcessRef(ProcessRef&& other) noexcept : native_(other.native_), pid_(other.pid_) {
        other.native_ = kNone;
    }
    ProcessRef& operator=(ProcessRef&& other) noexcept {
        if (this != &other) {
            release();
            native_ = other.native_;
            pid_ = other.pid_;
            other.native_ = kNone;
        }
        return *this;
    }
    ProcessRef(const ProcessRef&) = delete;
    ProcessRef& operator=(const ProcessRef&) = delete;
    ~ProcessRef() { release(); }

    std::uint32_t pid() const { return pid_; }
    // True while the process runs (on Linux: until its last thread has ended).
    bool running() const;
    // Ends the process (SIGKILL; TerminateProcess with exit code 1) and waits, at most `wait_ms`,
    // until it has ended. True once it has ended (also when it had ended before).
    bool end(unsigned wait_ms) const;

private:
    static constexpr std::intptr_t kNone = -1;
    void release();
    std::intptr_t native_ = kNone;
    std::uint32_t pid_ = 0;
};

// Opens the running process with that id; nullopt when none runs or it may not be opened.
// Whatever is learnt of the id after this call (its name, its parents) is the opened process's
// as long as running() is still true afterwards: an id is not given again while its process is
// known to the system.
std::optional<ProcessRef> open_process(std::uint32_t pid);

}  // namespace orvanta::platform
