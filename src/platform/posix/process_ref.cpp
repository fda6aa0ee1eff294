// SPDX-License-Identifier: MIT
// Linux: a process opened as a pidfd (close-on-exec from the start). A pidfd becomes readable once the whole
// process (every thread) has ended, and a signal sent through it never reaches a later process of the same
// id.
#include "platform/process_ref.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace orvanta::platform {

namespace {
// Whether the process has ended, waiting at most `wait_ms` for it.
bool ended_within(int pidfd, int wait_ms) {
    pollfd watched{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}
}  // namespace

void ProcessRef::release() {
    if (native_ != kNone) ::close(static_cast<int>(native_));
    native_ = kNone;
}

bool ProcessRef::running() const { return native_ != kNone && !ended_within(static_cast<int>(native_), 0); }

bool ProcessRef::end(unsigned wait_ms) const {
    if (native_ == kNone) return false;
    const int pidfd = static_cast<int>(native_);
    if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) return false;
    return ended_within(pidfd, static_cast<int>(wait_ms));
}

std::optional<ProcessRef> open_process(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    const long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (pidfd < 0) return std::nullopt;  // none runs (or a kernel before 5.3)
    return ProcessRef(static_cast<std::intptr_t>(pidfd), pid);
}

}  // namespace orvanta::platform
