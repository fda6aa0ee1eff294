// SPDX-License-Identifier: MIT
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.hpp"

namespace orvanta::platform {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    auto value = environment_variable(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// The runtime folder lives as long as the user's session, which is the lock's scope; the cache
// folder stands in where there is none.
std::optional<std::filesystem::path> lock_folder() {
    if (auto runtime = absolute_variable("XDG_RUNTIME_DIR")) return runtime;
    std::optional<std::filesystem::path> cache = absolute_variable("XDG_CACHE_HOME");
    if (!cache) {
        auto home = absolute_variable("HOME");
        if (!home) return std::nullopt;
        cache = *home / ".cache";
    }
    std::error_code ignored;
    std::filesystem::create_directories(*cache, ignored);
    return cache;
}

}  // namespace

InstanceLock::InstanceLock(std::string_view identifier) {
    const auto folder = lock_folder();
    if (!folder) return;
    const std::filesystem::path file = *folder / (std::string(identifier) + ".lock");
    // Close-on-exec: a started server or the next instance of relaunch_app must not inherit the
    // descriptor, or the lock would live on in it.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        state_ = errno == EWOULDBLOCK ? State::HeldByAnother : State::Unavailable;
        ::close(fd);
        return;
    }
    native_ = fd;
    state_ = State::Held;
}

void InstanceLock::release() {
    if (native_ < 0) return;
    ::close(static_cast<int>(native_));
    native_ = -1;
}

}  // namespace orvanta::platform
