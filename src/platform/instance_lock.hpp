// SPDX-License-Identifier: MIT
// A lock that one process of the user's session holds while it runs, so that a second start of
// the same application can see that the first one is there. The system drops it when its holder
// ends in any way (a crash included), so a dead instance never blocks the next start.
// POSIX: an flock on "<identifier>.lock" (mode 0600) in $XDG_RUNTIME_DIR, else in the user's cache
// folder. Windows: a mutex named after the identifier in the session's Local\ namespace, which
// only the user (and the system) may open.
// Another user must not be able to hold the lock first and so keep every start out: a place that
// another user could have prepared is passed over (POSIX: a folder that is not the user's own or
// that others may write to, a lock file that is not the user's own; Windows: a mutex of that name
// that the user may not open), and with no place left the lock is Unavailable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::platform {

class InstanceLock {
public:
    enum class State {
        Held,           // this process holds the lock
        HeldByAnother,  // another process of the session holds it
        Unavailable,    // the lock could not be made (no safe place for it, a system failure)
    };

    // A place passed over, and why.
    struct PassedOver {
        enum class Why {
            FolderOfAnotherUser,     // the folder belongs to another user
            FolderWritableByOthers,  // group or others may write in the folder
            FileNotTheUsers,         // the lock file is another user's, or not a plain file (a link)
            NameTakenByAnotherUser,  // Windows: the mutex exists and the user may not open it
        };
        std::string place;  // the folder, file or mutex name (UTF-8)
        Why why;
    };

    // Tries once, without waiting.
    explicit InstanceLock(std::string_view identifier);
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // The places not used, in the order they were tried.
    const std::vector<PassedOver>& passed_over() const { return passed_over_; }
    // Gives the lock up at once; afterwards another process may take it.
    void release();

private:
    std::intptr_t native_ = -1;  // POSIX: the file descriptor; Windows: the mutex HANDLE
    State state_ = State::Unavailable;
    std::vector<PassedOver> passed_over_;
};

}  // namespace orvanta::platform
