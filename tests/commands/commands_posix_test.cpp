// SPDX-License-Identifier: MIT
// POSIX-only behaviour of the file commands: permissions kept, symbolic links written through
// (planted ones only where the kernel would follow them), private temporary files,
// refused access, and a write that fails part-way leaving the old content.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <functional>
#include <vector>

#include "command_fixture.hpp"
#include "file_size_limit_posix.hpp"

namespace orvanta::commands {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::size_t entries_in(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

shell::CommandResult write_file(const CommandFixture& f, const std::string& name,
                                const std::string& content) {
    return f.run("write_text_file", json{{"path", f.at(name)}, {"content", content}}).answer;
}

// Runs a command in a child process that has dropped root (when it had it) to the user nobody,
// so refused access is tested for real whoever runs the tests. Returns the answer's error text,
// or "ok".
std::string run_unprivileged(const std::string& name, const json& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const shell::CommandResult answer = handle_page_command(name, args);
        const std::string text = answer.ok() ? "ok" : answer.error();
        if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

TEST(PosixFileCommands, ReadWithoutPermission) {
    CommandFixture f;
    fs::permissions(f.temp.path(), fs::perms(0755));
    testkit::write_bytes(f.temp / "secret.txt", "secret");
    fs::permissions(f.temp / "secret.txt", fs::perms::none);
    EXPECT_EQ(run_unprivileged("read_text_file", json{{"path", f.at("secret.txt")}}),
              "Failed to read file: Permission denied (os error 13)");
}

// Where the atomic replacement and a plain write would differ, the plain write's outcome holds.
// Run as the user nobody: root may write anything and would hide every case.
TEST(PosixFileCommands, WritePermissionsAsAPlainWriteWould) {
    struct Case {
        const char* name;
        mode_t folder_mode;
        mode_t file_mode;  // 0: no file there before
        const char* answer;
        const char* content_after;  // nullptr: no file after
    };
    const Case cases[] = {
        {"read-only file, writable folder", 0777, 0444,
         "Failed to write file: Permission denied (os error 13)", "old"},
        {"writable file, read-only folder", 0555, 0666, "ok", "new"},
        {"read-only file, read-only folder", 0555, 0444,
         "Failed to write file: Permission denied (os error 13)", "old"},
        {"no file, read-only folder", 0555, 0, "Failed to write file: Permission denied (os error 13)",
         nullptr},
        // Only the owner of a file may replace it in a sticky folder such as /tmp; it stays writable.
        {"writable file of another user, sticky folder", 01777, 0666, "ok", "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandFixture f;
        fs::permissions(f.temp.path(), fs::perms(0755));
        const fs::path folder = f.temp / "folder";
        fs::create_directories(folder);
        if (c.file_mode != 0) {
            testkit::write_bytes(folder / "a.txt", "old");
            ::chmod((folder / "a.txt").c_str(), c.file_mode);
        }
        ::chmod(folder.c_str(), c.folder_mode);
        EXPECT_EQ(
            run_unprivileged("write_text_file", json{{"path", f.at("folder/a.txt")}, {"content", "new"}}),
            c.answer);
        if (c.content_after == nullptr) {
            EXPECT_FALSE(fs::exists(folder / "a.txt"));
        } else {
            EXPECT_EQ(testkit::read_bytes(folder / "a.txt"), c.content_after);
            EXPECT_EQ(mode_of(folder / "a.txt"), c.file_mode);
        }
        EXPECT_EQ(entries_in(folder), c.content_after == nullptr ? 0u : 1u) << "a temporary file was left";
    }
}

// Kills the test process when a call blocks: a read that waited on a pipe would otherwise hang
// the test until ctest gives up.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
};

// A FIFO nobody writes to, a socket, and devices that never end or answer nothing.
struct SpecialFile {
    const char* name;
    fs::path path;
};

std::vector<SpecialFile> special_files(const fs::path& folder) {
    ::mkfifo((folder / "fifo").c_str(), 0666);
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (folder / "socket").string();
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    (void)::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(socket_fd);
    return {{"fifo", folder / "fifo"},
            {"socket", folder / "socket"},
            {"zero", "/dev/zero"},
            {"null", "/dev/null"}};
}

TEST(PosixFileCommands, ReadRefusesWhatIsNotARegularFile) {
    CommandFixture f;
    Watchdog watchdog(30);
    for (const SpecialFile& special : special_files(f.temp.path())) {
        SCOPED_TRACE(special.name);
        const std::string path = special.path.string();
        const Outcome outcome = f.run("read_text_file", json{{"path", path}});
        ASSERT_FALSE(outcome.answer.ok());
        EXPECT_EQ(outcome.answer.error(), "Failed to read file: " + path + " is not a regular file");
        EXPECT_EQ(outcome.log, "[Command] read_text_file: " + path +
                                   "\n  \u274C Error reading file: " + path + " is not a regular file\n");
    }
    // A folder answers as the system does.
    EXPECT_EQ(f.run("read_text_file", json{{"path", f.at("")}}).answer.error(),
              "Failed to read file: Is a directory (os error 21)");
}

TEST(PosixFileCommands, WriteRefusesWhatIsNotARegularFileAndLeavesIt) {
    CommandFixture f;
    Watchdog watchdog(30);
    special_files(f.temp.path());
    for (const char* name : {"fifo", "socket"}) {
        SCOPED_TRACE(name);
        const std::string path = f.at(name);
        EXPECT_EQ(write_file(f, name, "new").error(),
                  "Failed to write file: " + path + " is not a regular file");
        const fs::file_type kind = fs::symlink_status(f.temp / name).type();
        EXPECT_EQ(kind, std::string(name) == "fifo" ? fs::file_type::fifo : fs::file_type::socket);
    }
    // Through a symbolic link the refusal is the same, and the link stays.
    fs::create_symlink("fifo", f.temp / "link-to-fifo");
    EXPECT_EQ(write_file(f, "link-to-fifo", "new").error(),
              "Failed to write file: " + f.at("fifo") + " is not a regular file");
    EXPECT_TRUE(fs::is_fifo(f.temp / "fifo"));
    EXPECT_TRUE(fs::is_symlink(f.temp / "link-to-fifo"));
    fs::create_directory(f.temp / "folder");
    EXPECT_EQ(write_file(f, "folder", "new").error(), "Failed to write file: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(f.temp / "folder"));
    EXPECT_EQ(entries_in(f.temp.path()), 4u) << "a temporary file was left";
}

TEST(PosixFileCommands, MissingThingsAreErrorNumberTwo) {
    CommandFixture f;
    EXPECT_EQ(f.run("read_text_file", json{{"path", f.at("none.txt")}}).answer.error(),
              "Failed to read file: No such file or directory (os error 2)");
    EXPECT_EQ(write_file(f, "none/a.txt", "x").error(),
              "Failed to write file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(f.temp / "none"));
}

TEST(PosixFileCommands, EmptyPathIsMissingAndLeavesNothingBehind) {
    CommandFixture f;
    const fs::path previous = fs::current_path();
    fs::current_path(f.temp.path());
    const shell::CommandResult read = f.run("read_text_file", json{{"path", ""}}).answer;
    const shell::CommandResult written =
        f.run("write_text_file", json{{"path", ""}, {"content", "x"}}).answer;
    fs::current_path(previous);
    EXPECT_EQ(read.error(), "Failed to read file: No such file or directory (os error 2)");
    EXPECT_EQ(written.error(), "Failed to write file: No such file or directory (os error 2)");
    EXPECT_EQ(entries_in(f.temp.path()), 0u);
}

TEST(PosixFileCommands, WriteANameOfMaximalLength) {
    CommandFixture f;
    const std::string name(255, 'n');  // NAME_MAX: no longer temporary name may be derived from it
    testkit::write_bytes(f.temp / name, "old");
    ASSERT_TRUE(write_file(f, name, "new").ok());
    EXPECT_EQ(testkit::read_bytes(f.temp / name), "new");
    EXPECT_EQ(entries_in(f.temp.path()), 1u);
}

TEST(PosixFileCommands, WriteKeepsPermissions) {
    CommandFixture f;
    for (const mode_t mode : {mode_t(0640), mode_t(0755), mode_t(0600)}) {
        testkit::write_bytes(f.temp / "a.txt", "old");
        ::chmod((f.temp / "a.txt").c_str(), mode);
        ASSERT_TRUE(write_file(f, "a.txt", "new").ok());
        EXPECT_EQ(mode_of(f.temp / "a.txt"), mode);
        EXPECT_EQ(testkit::read_bytes(f.temp / "a.txt"), "new");
    }
}

TEST(PosixFileCommands, NewFileFollowsTheUmask) {
    CommandFixture f;
    const mode_t previous = ::umask(027);
    const shell::CommandResult written = write_file(f, "a.txt", "x");
    ::umask(previous);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(mode_of(f.temp / "a.txt"), mode_t(0640));
}

TEST(PosixFileCommands, WriteThroughSymbolicLinks) {
    CommandFixture f;
    fs::create_directories(f.temp / "real");
    testkit::write_bytes(f.temp / "real" / "target.txt", "old");
    fs::create_symlink("real/target.txt", f.temp / "relative-link");
    fs::create_symlink(f.temp / "relative-link", f.temp / "chained-link");
    fs::create_symlink("real/new.txt", f.temp / "dangling-link");

    ASSERT_TRUE(write_file(f, "relative-link", "one").ok());
    EXPECT_TRUE(fs::is_symlink(f.temp / "relative-link"));
    EXPECT_EQ(testkit::read_bytes(f.temp / "real" / "target.txt"), "one");

    ASSERT_TRUE(write_file(f, "chained-link", "two").ok());
    EXPECT_TRUE(fs::is_symlink(f.temp / "chained-link"));
    EXPECT_EQ(testkit::read_bytes(f.temp / "real" / "target.txt"), "two");

    ASSERT_TRUE(write_file(f, "dangling-link", "three").ok());
    EXPECT_TRUE(fs::is_symlink(f.temp / "dangling-link"));
    EXPECT_EQ(testkit::read_bytes(f.temp / "real" / "new.txt"), "three");
    EXPECT_EQ(entries_in(f.temp / "real"), 2u);
}

// Links planted by another user in a shared folder such as /tmp are followed only where Linux
// would follow them with its link protection on, whatever this machine's setting.
struct PlantedLink {
    const char* name;
    mode_t folder_mode;
    bool folder_of_another_user;
    bool link_of_another_user;
    bool through_a_link_of_ours;  // the page names our own link elsewhere, which points at it
    bool refused;
};

void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }

class PlantedLinks : public ::testing::TestWithParam<PlantedLink> {};

constexpr uid_t kAnotherUser = 65534;

TEST_P(PlantedLinks, AreFollowedOnlyWhereTheKernelsLinkProtectionWould) {
    const PlantedLink& c = GetParam();
    if ((c.folder_of_another_user || c.link_of_another_user) && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    CommandFixture f;
    const fs::path home = f.temp / "home";
    const fs::path shared = f.temp / "shared";
    fs::create_directories(home);
    fs::create_directories(shared);
    testkit::write_bytes(home / "victim.txt", "old");
    fs::create_symlink(home / "victim.txt", shared / "report.csv");
    if (c.link_of_another_user) {
        ASSERT_EQ(::lchown((shared / "report.csv").c_str(), kAnotherUser, -1), 0);
    }
    if (c.folder_of_another_user) {
        ASSERT_EQ(::chown(shared.c_str(), kAnotherUser, -1), 0);
    }
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    if (c.through_a_link_of_ours) fs::create_symlink(shared / "report.csv", f.temp / "mine.csv");

    const shell::CommandResult answer =
        write_file(f, c.through_a_link_of_ours ? "mine.csv" : "shared/report.csv", "new");

    if (c.refused) {
        EXPECT_EQ(answer.error(), "Failed to write file: Permission denied (os error 13)");
        EXPECT_EQ(testkit::read_bytes(home / "victim.txt"), "old");
    } else {
        EXPECT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(testkit::read_bytes(home / "victim.txt"), "new");
    }
    EXPECT_TRUE(fs::is_symlink(shared / "report.csv"));
    EXPECT_EQ(entries_in(home), 1u) << "a temporary file was left";
    EXPECT_EQ(entries_in(shared), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLinks,
    ::testing::Values(
        PlantedLink{"AnotherUsersLinkInAStickyWorldWritableFolder", 01777, false, true, false, true},
        PlantedLink{"AnotherUsersLinkReachedThroughOurOwnLink", 01777, false, true, true, true},
        PlantedLink{"OurOwnLinkInAStickyWorldWritableFolder", 01777, false, false, false, false},
        PlantedLink{"TheFolderOwnersLinkInAStickyWorldWritableFolder", 01777, true, true, false, false},
        PlantedLink{"AnotherUsersLinkInAWorldWritableFolderWithoutStickyBit", 0777, false, true, false,
                    false},
        PlantedLink{"AnotherUsersLinkInAStickyFolderOnlyItsOwnerWrites", 01755, false, true, false, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PosixFileCommands, LinkLoopIsAnError) {
    CommandFixture f;
    fs::create_symlink("loop-b", f.temp / "loop-a");
    fs::create_symlink("loop-a", f.temp / "loop-b");
    EXPECT_EQ(write_file(f, "loop-a", "x").error(),
              "Failed to write file: Too many levels of symbolic links (os error 40)");
}

TEST(PosixFileCommands, FailedWriteLeavesTheOldContent) {
    CommandFixture f;
    const std::string old_content = "the previous content, which must survive";
    testkit::write_bytes(f.temp / "a.txt", old_content);
    std::optional<Outcome> outcome;
    {
        testkit::FileSizeLimit limit(1024);  // room for the captured log lines, not for the content
        outcome =
            f.run("write_text_file", json{{"path", f.at("a.txt")}, {"content", std::string(4096, 'n')}});
    }
    ASSERT_FALSE(outcome->answer.ok());
    EXPECT_EQ(outcome->answer.error(), "Failed to write file: File too large (os error 27)");
    EXPECT_EQ(outcome->log, "[Command] write_text_file: " + f.at("a.txt") +
                                " (4096 bytes)\n  \u274C Error writing file: File too large (os error 27)\n");
    EXPECT_EQ(testkit::read_bytes(f.temp / "a.txt"), old_content);
    EXPECT_EQ(entries_in(f.temp.path()), 1u);  // the temporary file is removed
}

// A process killed while it writes (here by the file size limit's SIGXFSZ, part-way through the
// content) leaves the old content and no temporary file beside it.
TEST(PosixFileCommands, AWriterKilledPartWayLeavesNothingBehind) {
    CommandFixture f;
    const std::string old_content = "the previous content, which must survive";
    testkit::write_bytes(f.temp / "a.txt", old_content);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{64 * 1024, 64 * 1024};
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        (void)handle_page_command("write_text_file",
                                  json{{"path", f.at("a.txt")}, {"content", std::string(1024 * 1024, 'n')}});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not killed part-way";
    EXPECT_EQ(testkit::read_bytes(f.temp / "a.txt"), old_content);
    EXPECT_EQ(entries_in(f.temp.path()), 1u);
}

// From now on this process cannot make unnamed files (open with O_TMPFILE answers EOPNOTSUPP, as
// on a file system without them), so writes take the named temporary file. For child processes.
bool refuse_unnamed_files() {
    constexpr std::uint32_t kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;
    // The flags are openat's third argument; the filter reads its low 32 bits.
    constexpr std::uint32_t kFlagsLow =
        offsetof(seccomp_data, args[2]) + (std::endian::native == std::endian::little ? 0 : 4);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs `body` in a child process that cannot make unnamed files; returns its wait status.
int run_without_unnamed_files(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!refuse_unnamed_files()) ::_exit(3);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(PosixFileCommands, WithoutUnnamedFilesANewFileStillFollowsTheUmask) {
    CommandFixture f;
    const int status = run_without_unnamed_files([&] {
        ::umask(027);
        if (!write_file(f, "a.txt", "x").ok()) ::_exit(4);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(mode_of(f.temp / "a.txt"), mode_t(0640));
    EXPECT_EQ(testkit::read_bytes(f.temp / "a.txt"), "x");
    EXPECT_EQ(entries_in(f.temp.path()), 1u);
}

// The named temporary file is ours alone before the content goes in: a writer killed part-way
// (here by the file size limit) leaves a file nobody else could have read meanwhile.
TEST(PosixFileCommands, WithoutUnnamedFilesTheTemporaryFileIsPrivateWhileWritten) {
    CommandFixture f;
    testkit::write_bytes(f.temp / "a.txt", "old");
    ::chmod((f.temp / "a.txt").c_str(), 0644);
    const int status = run_without_unnamed_files([&] {
        ::umask(022);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        (void)write_file(f, "a.txt", std::string(1024 * 1024, 'n'));
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not killed part-way";
    EXPECT_EQ(testkit::read_bytes(f.temp / "a.txt"), "old");
    std::vector<fs::path> temporary;
    for (const auto& entry : fs::directory_iterator(f.temp.path()))
        if (entry.path().filename() != "a.txt") temporary.push_back(entry.path());
    ASSERT_EQ(temporary.size(), 1u) << "no named temporary file: the write did not take that path";
    EXPECT_GT(fs::file_size(temporary.front()), 0u);
    EXPECT_EQ(mode_of(temporary.front()), mode_t(0600));
}

}  // namespace
}  // namespace orvanta::commands
