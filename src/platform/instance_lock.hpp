// SPDX-License-Identifier: MIT
// A lock that one process of the user's session holds while it runs, so that a second start of
// the same application can see that the first one is there. The system drops it when its holder
// ends in any way (a crash included), so a dead instance never blocks the next start.
// POSIX: an flock on "<identifier>.lock" (mode 0600) in $XDG_RUNTIME_DIR, else in the user's cache
// folder. Windows: a mutex named after the identifier in the session's Local\ namespace.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvanta::platform {

class InstanceLock {
public:
    enum class State {
        Held,           // this process holds the lock
        HeldByAnother,  // another process of the session holds it
        Unavailable,    // the lock could not be made (no folder for it, a system failure)
    };

    // Tries once, without waiting.
    explicit InstanceLock(std::string_view identifier);
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // Gives the lock up at once; afterwards another process may take it.
    void release();

private:
    std::intptr_t native_ = -1;  // POSIX: the file descriptor; Windows: the mutex HANDLE
    State state_ = State::Unavailable;
};

}  // namespace orvanta::platform
