// SPDX-License-Identifier: MIT
// POSIX: file-system services (existence, whole-file reads, atomic replacement, folder creation).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.hpp"
#include "platform/regular_file.hpp"

namespace orvanta::platform {

namespace {

Error errno_error(int code) { return Error{system_error_text(code)}; }

Error not_a_regular_file(const std::filesystem::path& path) {
    return Error{path_to_utf8(path) + std::string(kNotARegularFile)};
}

// std::filesystem::path happily holds a NUL, but the kernel would see a shorter path.
bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// Closes the descriptor when the scope ends; keeps errno intact for the caller.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Returns the errno of a failed close, or 0.
    int close() {
        if (fd_ < 0) return 0;
        const int saved = errno;
        const int result = ::close(fd_);
        const int code = result == 0 ? 0 : errno;
        fd_ = -1;
        errno = saved;
        return code;
    }

private:
    int fd_;
};

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Whether Linux would follow the link with its protection of links on (fs.protected_symlinks),
// whatever this machine's setting: in a sticky world-writable folder such as /tmp, another user
// may plant a link to a file of ours, so only a link owned by us or by the folder's owner counts.
bool may_follow(const std::filesystem::path& link, const struct stat& link_info) {
    const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : ".";
    struct stat folder_info {};
    if (::stat(folder.c_str(), &folder_info) != 0) return false;
    constexpr mode_t kSharedFolder = S_ISVTX | S_IWOTH;
    if ((folder_info.st_mode & kSharedFolder) != kSharedFolder) return true;
    return link_info.st_uid == ::geteuid() || link_info.st_uid == folder_info.st_uid;
}

// Follows symbolic links until a non-link (or a missing entry) is reached, so the replacement
// lands on the file the link points to and the link itself survives. Each link of the chain is
// followed only where the kernel's link protection would follow it. Error: EACCES for a link it
// would not follow, ELOOP and the like.
Result<std::filesystem::path> resolve_links(std::filesystem::path path) {
    constexpr int kMaxHops = 40;  // Linux's own limit for path resolution
    for (int hop = 0; hop < kMaxHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (!may_follow(path, info)) return errno_error(EACCES);
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) return errno_error(ec.value());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return errno_error(ELOOP);
}

// The name a temporary file beside `target` takes: hidden, made from the target's name (only a
// prefix of it: a target named close to NAME_MAX, 255 bytes, must still fit), the process id and
// random bits.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string at -O3.
    std::string name = ".";
    name += target.filename().string().substr(0, 64);
    name += ".tmp-";
    name += std::to_string(::getpid());
    name += "-";
    std::uint8_t random_bytes[4] = {};
    (void)secure_random(random_bytes);
    std::uint32_t random = 0;
    for (std::uint8_t byte : random_bytes) random = (random << 8) | byte;
    name += std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random);
    return folder / name;
}

// A temporary file next to `target`, created exclusively and readable by us alone: it has a name
// while the content is written, so nobody else may open it meanwhile (the content may be
// private). Its final permissions are set once it is written (copy_metadata).
// `code_out` receives the errno of a failure.
Result<std::filesystem::path> create_temporary(const std::filesystem::path& target, int& fd_out,
                                               int& code_out) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = temporary_name(target);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_out = fd;
            return candidate;
        }
        code_out = errno;
        if (code_out != EEXIST) return errno_error(code_out);
    }
    return errno_error(EEXIST);
}

// A file with no name yet in the target's folder (O_TMPFILE), same mode rule as above: while the
// new content is written it has no name, so a process killed part-way leaves nothing behind.
// -1 with `code_out` set when the system or the file system cannot make one.
int open_unnamed_temporary(const std::filesystem::path& target, int& code_out) {
#ifdef O_TMPFILE
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) code_out = errno;
    return fd;
#else
    (void)target;
    code_out = EOPNOTSUPP;
    return -1;
#endif
}

// What open(O_TMPFILE) answers where unnamed files cannot be made (an older kernel, a file
// system without them): the named temporary file is used instead.
bool unnamed_unsupported(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// Gives the unnamed file a temporary name beside `target`, just before it replaces the target.
// Through /proc, which needs no privilege (linkat's AT_EMPTY_PATH does).
Result<std::filesystem::path> name_unnamed_temporary(int fd, const std::filesystem::path& target,
                                                     int& code_out) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = temporary_name(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return candidate;
        code_out = errno;
        if (code_out != EEXIST) return errno_error(code_out);
    }
    return errno_error(EEXIST);
}

// The process's file mode creation mask, read without changing it (umask() would change it for
// every thread for a moment). std::nullopt where /proc cannot tell.
std::optional<mode_t> current_umask() {
    FileDescriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {  // procfs tells no size
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    constexpr std::string_view kField = "\nUmask:";
    const std::size_t at = text.find(kField);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<mode_t>(std::strtoul(text.c_str() + at + kField.size(), nullptr, 8));
}

// Gives the new file the old one's permissions (and owner, where we are allowed to); a new file
// gets what a file created in place would (0666 less the umask).
int copy_metadata(int fd, const std::filesystem::path& target) {
    struct stat old_info {};
    if (::stat(target.c_str(), &old_info) != 0) {
        if (errno != ENOENT) return errno;
        // The unnamed file has that mode already; a named one is widened only now that it is
        // written. Where the umask cannot be read it stays ours alone.
        const std::optional<mode_t> mask = current_umask();
        if (mask && ::fchmod(fd, 0666 & ~*mask) != 0) return errno;
        return 0;
    }
    if (::fchmod(fd, old_info.st_mode & 07777) != 0) return errno;
    struct stat new_info {};
    if (::fstat(fd, &new_info) == 0 &&
        (new_info.st_uid != old_info.st_uid || new_info.st_gid != old_info.st_gid)) {
        // Only a privileged process may give a file away; an ordinary user keeps ownership.
        (void)::fchown(fd, old_info.st_uid, old_info.st_gid);
    }
    return 0;
}

int write_temporary(int fd, const std::filesystem::path& target, std::string_view bytes) {
    if (const int code = write_all(fd, bytes); code != 0) return code;
    if (const int code = copy_metadata(fd, target); code != 0) return code;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void sync_folder(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) (void)::fsync(dir.get());
}

// Failures of the temporary file that a plain write of an existing file would not meet.
bool temporary_refused(int code) { return code == EACCES || code == EPERM; }

// The existing target opened for writing (not truncated), or -1 when there is none. The open
// answers what a plain write would: EACCES for a read-only file, EISDIR for a folder. Anything
// else but a regular file is refused before it is opened, so a pipe or a device is never
// replaced by a regular file, and never opened (which could block or act on the device).
Result<int> open_existing_for_writing(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return -1;
        return errno_error(errno);
    }
    if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(target);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno_error(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {  // swapped meanwhile
        ::close(fd);
        return not_a_regular_file(target);
    }
    return fd;
}

// The plain write: truncate and write through the descriptor already open. A failure part-way
// leaves the file partly written, as a plain write would.
Result<void> write_in_place(FileDescriptor& fd, std::string_view bytes) {
    int code = 0;
    while (::ftruncate(fd.get(), 0) != 0) {
        if (errno != EINTR) return errno_error(errno);
    }
    code = write_all(fd.get(), bytes);
    if (code == 0) {
        while (::fsync(fd.get()) != 0) {
            if (errno != EINTR) {
                code = errno;
                break;
            }
        }
    }
    if (const int close_code = fd.close(); code == 0) code = close_code;
    if (code != 0) return errno_error(code);
    return {};
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
    if (has_nul(path)) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

OpenedRegularFile open_regular_file(const std::filesystem::path& path) {
    using Refusal = OpenedRegularFile::Refusal;
    const auto refused = [](Refusal refusal, int error = 0) {
        OpenedRegularFile opened;
        opened.refusal = refusal;
        opened.error = error;
        return opened;
    };
    const auto kind = [](mode_t mode) {
        return S_ISDIR(mode) ? Refusal::Folder : S_ISREG(mode) ? Refusal::None : Refusal::NotRegular;
    };
    if (has_nul(path)) return refused(Refusal::Failed, EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refused(Refusal::Failed, errno);
    if (kind(info.st_mode) != Refusal::None) return refused(kind(info.st_mode));
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return refused(Refusal::Failed, errno);
    if (::fstat(fd.get(), &info) != 0) return refused(Refusal::Failed, errno);
    if (kind(info.st_mode) != Refusal::None) return refused(kind(info.st_mode));
    OpenedRegularFile opened;
    opened.size = static_cast<std::int64_t>(info.st_size);
    opened.fd = fd.release();
    return opened;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const OpenedRegularFile opened = open_regular_file(path);
    switch (opened.refusal) {
        case OpenedRegularFile::Refusal::None:
            break;
        case OpenedRegularFile::Refusal::Failed:
            return errno_error(opened.error);
        case OpenedRegularFile::Refusal::Folder:
            return errno_error(EISDIR);  // what read() on a folder says
        case OpenedRegularFile::Refusal::NotRegular:
            return not_a_regular_file(path);
    }
    FileDescriptor fd(opened.fd);
    const auto size = static_cast<std::size_t>(opened.size);
    // Never more than the size at open time: a file that keeps growing cannot exhaust memory.
    std::string content;
    try {
        content.resize(size);
    } catch (const std::exception&) {  // a file larger than memory allows (bad_alloc, length_error)
        return errno_error(ENOMEM);
    }
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd.get(), content.data() + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (got == 0) break;  // shrunk meanwhile
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

namespace {

// Writes `bytes` to a new file beside `target` and renames it over the target. The new file has
// no name while it is written when `try_unnamed` holds and the system allows it.
Result<void> replace_target(const std::filesystem::path& target, FileDescriptor& in_place, std::string_view bytes,
                            bool try_unnamed) {
    int temporary_code = EOPNOTSUPP;
    int raw_fd = try_unnamed ? open_unnamed_temporary(target, temporary_code) : -1;
    const bool unnamed = raw_fd >= 0;

    Result<std::filesystem::path> temporary = errno_error(temporary_code);
    if (!unnamed && unnamed_unsupported(temporary_code))
        temporary = create_temporary(target, raw_fd, temporary_code);
    if (raw_fd < 0) {
        // A folder that takes no new file, around a file we may write: write as a plain write would.
        if (in_place.valid() && temporary_refused(temporary_code)) return write_in_place(in_place, bytes);
        return Error{temporary.error()};
    }
    FileDescriptor fd(raw_fd);

    int code = write_temporary(fd.get(), target, bytes);
    if (code == 0 && unnamed) {
        temporary = name_unnamed_temporary(fd.get(), target, code);
        // Without /proc the unnamed file cannot be named: written again under a name.
        if (!temporary && code == ENOENT) {
            (void)fd.close();
            return replace_target(target, in_place, bytes, false);
        }
    }
    if (const int close_code = fd.close(); code == 0) code = close_code;
    if (code == 0 && ::rename(temporary.value().c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        if (temporary) ::unlink(temporary.value().c_str());
        // A sticky folder lets only a file's owner replace it; its content is still ours to write.
        if (in_place.valid() && temporary_refused(code)) return write_in_place(in_place, bytes);
        return errno_error(code);
    }
    sync_folder(target);
    return {};
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    if (has_nul(path)) return errno_error(EINVAL);
    // What open("") would say; without this the temporary file would land in the working folder.
    if (path.empty()) return errno_error(ENOENT);
    auto target = resolve_links(path);
    if (!target) return Error{target.error()};
    auto existing = open_existing_for_writing(target.value());
    if (!existing) return Error{existing.error()};
    FileDescriptor in_place(existing.value());
    return replace_target(target.value(), in_place, bytes, true);
}

Result<void> create_directories(const std::filesystem::path& path) {
    if (has_nul(path)) return errno_error(EINVAL);
    if (path.empty()) return {};
    // The folder itself first, then parents only when something above is missing: this way a
    // regular file in the way is reported as ENOTDIR rather than as the parent's EEXIST.
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int code = errno;
    if (code == ENOENT) {
        const std::filesystem::path parent = path.parent_path();
        if (!parent.empty() && parent != path) {
            if (auto made = platform::create_directories(parent); !made) return made;
        }
        if (::mkdir(path.c_str(), 0777) == 0) return {};
        code = errno;
    }
    // Already there, or made by someone else meanwhile: what counts is that a folder exists now.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return errno_error(code);
}

}  // namespace orvanta::platform
