// SPDX-License-Identifier: MIT
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace orvanta::platform {

namespace {

using Why = InstanceLock::PassedOver::Why;

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    auto value = environment_variable(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// The runtime folder lives as long as the user's session, which is the lock's scope; the cache
// folder (made when missing) stands in where there is none, or where it cannot be trusted.
std::vector<std::filesystem::path> lock_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto runtime = absolute_variable("XDG_RUNTIME_DIR")) folders.push_back(*runtime);
    std::optional<std::filesystem::path> cache = absolute_variable("XDG_CACHE_HOME");
    if (!cache) {
        if (auto home = absolute_variable("HOME")) cache = *home / ".cache";
    }
    if (cache) {
        std::error_code ignored;
        std::filesystem::create_directories(*cache, ignored);
        folders.push_back(*cache);
    }
    return folders;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int take() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Why another user could have prepared `folder` (opened), or nothing when only the user can.
std::optional<Why> folder_flaw(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return Why::FolderOfAnotherUser;
    if (info.st_uid != ::geteuid()) return Why::FolderOfAnotherUser;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Why::FolderWritableByOthers;
    return std::nullopt;
}

// The lock file in a trusted folder, never through a link; a file that is not the user's own
// plain file was put there by someone else.
std::optional<Why> open_lock_file(int folder, const std::string& name, Descriptor& file) {
    // Close-on-exec: a started server or the next instance of relaunch_app must not inherit the
    // descriptor, or the lock would live on in it.
    Descriptor opened(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (opened.get() < 0) {
        if (errno == ELOOP || errno == EACCES || errno == EPERM) return Why::FileNotTheUsers;
        return std::nullopt;  // a system failure: no file, nothing to report about its owner
    }
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return Why::FileNotTheUsers;
    }
    file.reset(opened.take());
    return std::nullopt;
}

}  // namespace

InstanceLock::InstanceLock(std::string_view identifier) {
    const std::string file_name = std::string(identifier) + ".lock";
    for (const auto& folder_path : lock_folders()) {
        Descriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) continue;
        if (const auto flaw = folder_flaw(folder.get())) {
            passed_over_.push_back({folder_path.string(), *flaw});
            continue;
        }
        Descriptor file(-1);
        if (const auto flaw = open_lock_file(folder.get(), file_name, file)) {
            passed_over_.push_back({(folder_path / file_name).string(), *flaw});
            continue;
        }
        if (file.get() < 0) continue;
        int locked = 0;
        do {
            locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // Another instance in a trusted place: the session's lock is held.
            if (errno == EWOULDBLOCK) {
                state_ = State::HeldByAnother;
                return;
            }
            continue;
        }
        native_ = file.take();
        state_ = State::Held;
        return;
    }
}

void InstanceLock::release() {
    if (native_ < 0) return;
    ::close(static_cast<int>(native_));
    native_ = -1;
}

}  // namespace orvanta::platform
