// SPDX-License-Identifier: MIT
// The POSIX process services with real child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "fake_report.hpp"
#include "platform/platform.hpp"
#include "script_file.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = orvanta::platform;
using orvanta::testing::report_has;
using orvanta::testing::report_value;
using orvanta::testing::ScratchFolder;

// Sets an environment variable for the test's lifetime.
class ScopedVariable {
public:
    // Overwrites any value the variable already has (third argument 1). Processes started while
    // the object lives inherit the variable, so it must be created before the start it is meant to
    // affect.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    // Removes the variable instead of putting back an earlier value, so a variable that was set
    // before the test is gone after it.
    ~ScopedVariable() { ::unsetenv(name_); }

private:
    // Holds the caller's pointer, not a copy. The text must outlive the object, as the string
    // literals passed in these tests do.
    const char* name_;
};

// Copies the fake server to a path inside the scratch folder, creating the folders on the way. The
// process then runs under the copy's file name, which lets the tests choose the name that
// kill_by_image_name looks for.
fs::path copy_program(const ScratchFolder& folder, const fs::path& relative) {
    const fs::path target = folder.path() / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(FAKE_SERVER, target);
    return target;
}

// The child's fate once it is gone: SIGKILL, an exit status, or -1 while it still runs.
int reap(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    // A steady clock keeps the patience correct even if the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (;;) {
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once, when it reaps it.
        // The pid must be a direct child that nothing else has reaped: otherwise waitpid keeps
        // failing and the result is -1 after the full patience. A signal number and an exit status
        // come back as the same plain int, so 9 could mean either.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
        // The deadline is checked after the attempt, so even a very short patience asks about the
        // child at least once.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// EXPECT is used because the fatal ASSERT macros need a function returning void. After a failed
// start the test is already marked as failed and the caller gets a default ChildProcess, which is
// why some callers check valid() before going on.
platform::ChildProcess start_or_fail(const platform::LaunchSettings& settings) {
    auto started = platform::start_process(settings);
    EXPECT_TRUE(started.ok()) << started.error();
    return started.ok() ? std::move(started).value() : platform::ChildProcess();
}

TEST(StartProcess, ChildGetsTheEnvironmentWorkingDirectoryAndNoArguments) {
    ScratchFolder scratch;
    const fs::path report = scratch.path() / "report.txt";
    const fs::path work = scratch.folder("work dir");
    ScopedVariable report_variable("ORVANTA_FAKE_REPORT", report.string());  // inherited
    // The same name is also given in extra_environment below with another value. The child must
    // report "fresh-token", which shows that the extra entry wins over the inherited one.
    ScopedVariable inherited_token("ORVANTA_SECURITY_TOKEN", "inherited-value");

    platform::LaunchSettings settings;
    settings.program = FAKE_SERVER;
    settings.working_directory = work;
    settings.extra_environment = {{"ORVANTA_SECURITY_TOKEN", "fresh-token"}};
    auto child = start_or_fail(settings);
    ASSERT_TRUE(child.valid());
    // Waiting for this line first keeps the reads below from racing the child's startup.
    ASSERT_TRUE(report_has(report, "sleeping"));
    EXPECT_EQ(report_value(report, "token"), "fresh-token");
    EXPECT_EQ(report_value(report, "cwd"), work.string());
    // The count includes the program's own name, so 1 means no arguments.
    EXPECT_EQ(report_value(report, "argc"), "1");
    EXPECT_EQ(report_value(report, "pid"), std::to_string(child.pid()));

    platform::terminate_and_wait(child);
    // Signal 0 delivers nothing and only checks that the pid exists. A zombie still exists, so -1
    // shows the child was reaped as well as ended.
    EXPECT_EQ(::kill(static_cast<pid_t>(child.pid()), 0), -1);  // ended and reaped
}

TEST(StartProcess, TheChildGetsTheThreeStandardStreamsAndNoOtherDescriptor) {
    ScratchFolder scratch;
    const fs::path report = scratch.path() / "report.txt";
    ScopedVariable report_variable("ORVANTA_FAKE_REPORT", report.string());
    // Descriptors of ours without close-on-exec, as a library or a command may leave them.
    const int file = ::open("/dev/null", O_RDONLY);
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // A value of 0 to 2 would be one of the standard streams, and the list expected below could
    // not reveal a leak. A failed open, -1, stops the test here too.
    ASSERT_GE(file, 3);

    platform::LaunchSettings settings;
    settings.program = FAKE_SERVER;
    auto child = start_or_fail(settings);
    ASSERT_TRUE(report_has(report, "sleeping"));
    EXPECT_EQ(report_value(report, "fds"), "0,1,2");
    platform::terminate_and_wait(child);
    ::close(file);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST(ProcessEnd, TellsARunningProcessFromAnEndedOneAndHowItEnded) {
    ScratchFolder scratch;
    const fs::path report = scratch.path() / "report.txt";
    ScopedVariable report_variable("ORVANTA_FAKE_REPORT", report.string());
    platform::LaunchSettings settings;
    settings.program = FAKE_SERVER;

    auto sleeper = start_or_fail(settings);
    ASSERT_TRUE(report_has(report, "sleeping"));
    // No value means the process is still running. The check comes before SIGTERM, so the value
    // awaited below can only come from the signal.
    EXPECT_FALSE(platform::process_end(sleeper).has_value());
    ::kill(static_cast<pid_t>(sleeper.pid()), SIGTERM);
    // Both waits below store each poll's answer here. The second wait starts with the sleeper's
    // result still in it, but the lambda assigns before it tests, so the old result is never taken
    // for the quitter's.
    std::optional<platform::ProcessEnd> end;
    ASSERT_TRUE(
        orvanta::testing::wait_for([&] { return (end = platform::process_end(sleeper)).has_value(); }));
    EXPECT_TRUE(end->by_signal);
    EXPECT_EQ(end->code, SIGTERM);

    // Set only after the sleeper has started, so just the second child inherits it. The settings
    // need no change because the variable travels through the inherited environment.
    ScopedVariable exit_status("ORVANTA_FAKE_EXIT", "5");
    auto quitter = start_or_fail(settings);
    ASSERT_TRUE(
        orvanta::testing::wait_for([&] { return (end = platform::process_end(quitter)).has_value(); }));
    EXPECT_FALSE(end->by_signal);
    EXPECT_EQ(end->code, 5);
    // Reaped once: asking again gives the same answer, and ending it signals no one.
    EXPECT_EQ(platform::process_end(quitter)->code, 5);
    platform::terminate_and_wait(quitter);
    EXPECT_EQ(platform::process_end(quitter)->code, 5);
}

struct StartFailure {
    const char* name;
    const char* content;  // nullptr: a folder instead of a file
    // Applied only when content makes a file; the folder case ignores it.
    fs::perms permissions;
    const char* expected;
    // Shown in test listings by name rather than as raw bytes.
    friend void PrintTo(const StartFailure& value, std::ostream* out) { *out << value.name; }
};

class StartProcessFailure : public ::testing::TestWithParam<StartFailure> {};

// The failure is checked straight after start_process returns, with no wait, so a program that
// cannot be executed must be reported by the call itself and not as a child that ends early.
TEST_P(StartProcessFailure, IsReportedWithTheSystemErrorText) {
    ScratchFolder scratch;
    const fs::path program = scratch.path() / "orvanta_backend";
    if (GetParam().content == nullptr) {
        fs::create_directories(program);
    } else {
        scratch.file("orvanta_backend", GetParam().content);
        // Replaces the whole mode, so owner_read with owner_write leaves no execute bit for
        // anyone. Without one the kernel refuses execution even to root.
        fs::permissions(program, GetParam().permissions);
    }
    platform::LaunchSettings settings;
    settings.program = program;
    settings.working_directory = scratch.path();
    const auto started = platform::start_process(settings);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), GetParam().expected);
}

// The number in each text is the errno value: 13 is EACCES, for a folder or a file without an
// execute bit, and 8 is ENOEXEC, for a runnable file in no known format. The "\x7f" literal is
// closed before "ELF" because a hex escape absorbs every hex digit after it, and E is one. The
// names become test name suffixes, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, StartProcessFailure,
    ::testing::Values(StartFailure{"AFolder", nullptr, fs::perms::none, "Permission denied (os error 13)"},
                      StartFailure{"AFileWithoutRunPermission",
                                   "\x7f"
                                   "ELF",
                                   fs::perms::owner_read | fs::perms::owner_write,
                                   "Permission denied (os error 13)"},
                      StartFailure{"AFileThatIsNotAProgram", "just some text\n", fs::perms::owner_all,
                                   "Exec format error (os error 8)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartProcess, AMissingProgramOrWorkingDirectoryIsReported) {
    ScratchFolder scratch;
    platform::LaunchSettings settings;
    settings.program = scratch.path() / "missing";
    auto started = platform::start_process(settings);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");

    // The program exists this time, so the same error text can only come from the working
    // directory.
    settings.program = FAKE_SERVER;
    settings.working_directory = scratch.path() / "no such folder";
    started = platform::start_process(settings);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

TEST(TerminateAndWait, AnAlreadyEndedProcessIsNotAnError) {
    platform::LaunchSettings settings;
    settings.program = "/bin/true";
    auto child = start_or_fail(settings);
    ASSERT_TRUE(child.valid());
    // Gives /bin/true time to exit, so that terminate_and_wait meets a zombie and not a running
    // process.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::terminate_and_wait(child);  // returns: the zombie is reaped
    EXPECT_EQ(::kill(static_cast<pid_t>(child.pid()), 0), -1);

    // A ChildProcess that stands for no process must be accepted as well; the test passes by
    // returning.
    platform::ChildProcess never_started;
    platform::terminate_and_wait(never_started);
}

TEST(KillByImageName, EndsEveryProcessOfThatNameAndSparesOthers) {
    ScratchFolder scratch;
    // The pid makes the name unique to this run, so the kill cannot reach unrelated processes.
    // With pid 4321 the target is "orvtest_4321", the longer name "orvtest_4321-x86_64" and the
    // shorter one "orvtest_432", so a match by prefix in either direction would be caught.
    const std::string name = "orvtest_" + std::to_string(::getpid());
    const fs::path report = scratch.path() / "report.txt";
    ScopedVariable report_variable("ORVANTA_FAKE_REPORT", report.string());

    // Each copy goes into its own subfolder, because several share one file name.
    const auto start_copy = [&](const fs::path& relative) {
        platform::LaunchSettings settings;
        settings.program = copy_program(scratch, relative);
        return start_or_fail(settings);
    };
    auto first = start_copy(fs::path("a") / name);
    auto second = start_copy(fs::path("b") / name);
    auto deleted = start_copy(fs::path("c") / name);
    auto longer = start_copy(fs::path("d") / (name + "-x86_64"));
    auto shorter = start_copy(fs::path("e") / name.substr(0, name.size() - 1));
    for (const auto* child : {&first, &second, &deleted, &longer, &shorter}) {
        // All five children inherit the same report path, so each is awaited by its own pid line.
        // This also ensures that every copy is running its own program before the kill.
        ASSERT_TRUE(report_has(report, "pid=" + std::to_string(child->pid())));
    }
    // Replaced on disk while running: the kernel shows its name with " (deleted)" after it.
    fs::remove(scratch.path() / "c" / name);

    platform::kill_by_image_name(name);

    EXPECT_EQ(reap(static_cast<pid_t>(first.pid())), SIGKILL);
    EXPECT_EQ(reap(static_cast<pid_t>(second.pid())), SIGKILL);
    EXPECT_EQ(reap(static_cast<pid_t>(deleted.pid())), SIGKILL);
    // A survivor uses up the whole patience before -1 comes back, so it is kept to 100 ms here.
    // The spared processes are still running and are ended below.
    EXPECT_EQ(reap(static_cast<pid_t>(longer.pid()), std::chrono::milliseconds(100)), -1) << "longer name";
    EXPECT_EQ(reap(static_cast<pid_t>(shorter.pid()), std::chrono::milliseconds(100)), -1) << "shorter name";
    platform::terminate_and_wait(longer);
    platform::terminate_and_wait(shorter);
}

TEST(KillByImageName, EndsAServerThatIsAScriptByTheScriptsName) {
    // Run by the kernel as the fake server, straight from its "#!" line or through env.
    ScratchFolder scratch;
    const std::string name = "orvscript_" + std::to_string(::getpid());
    const std::string server_folder = fs::path(FAKE_SERVER).parent_path().string();
    // Each script reports to a file of its own beside it, such as "a/orvscript_4321.report". The
    // server's folder leads PATH so that env can find the server by its bare file name.
    const auto start_script = [&](const fs::path& relative, const std::string& line) {
        platform::LaunchSettings settings;
        settings.program = orvanta::testing::write_script(scratch.path() / relative, line);
        settings.extra_environment = {
            {"ORVANTA_FAKE_REPORT", (scratch.path() / relative).string() + ".report"},
            {"PATH", server_folder + ":/usr/bin:/bin"}};
        return start_or_fail(settings);
    };
    auto direct = start_script(fs::path("a") / name, FAKE_SERVER);
    auto through_env =
        start_script(fs::path("b") / name, "/usr/bin/env " + fs::path(FAKE_SERVER).filename().string());
    for (const char* folder : {"a", "b"}) {
        // For the script run through env, this line also shows that env has already been replaced
        // by the server when the kill is sent.
        ASSERT_TRUE(report_has(scratch.path() / folder / (name + ".report"), "sleeping")) << folder;
    }

    platform::kill_by_image_name(name);

    for (auto* child : {&direct, &through_env}) {
        const int fate = reap(static_cast<pid_t>(child->pid()));
        EXPECT_EQ(fate, SIGKILL) << "pid " << child->pid();
        if (fate == -1) platform::terminate_and_wait(*child);  // still running: not reaped yet
    }
}

TEST(KillByImageName, NeverEndsTheCallingProcess) {
    // A copy of the fake server asks for the end of every process bearing its own name.
    ScratchFolder scratch;
    const std::string name = "orvself_" + std::to_string(::getpid());
    const fs::path report = scratch.path() / "report.txt";
    platform::LaunchSettings settings;
    settings.program = copy_program(scratch, name);
    settings.extra_environment = {{"ORVANTA_FAKE_REPORT", report.string()}, {"ORVANTA_FAKE_KILL_NAME", name}};
    auto child = start_or_fail(settings);
    // Exit status 0 means the copy ended by itself; had it been killed by its own request, this
    // would be 9, the number of SIGKILL.
    EXPECT_EQ(reap(static_cast<pid_t>(child.pid())), 0);
    EXPECT_TRUE(report_has(report, "survived"));
}

TEST(StartDetached, PassesTheArgumentsAndInheritsTheEnvironment) {
    ScratchFolder scratch;
    const fs::path report = scratch.path() / "report.txt";
    ScopedVariable report_variable("ORVANTA_FAKE_REPORT", report.string());
    ASSERT_TRUE(platform::start_detached(FAKE_SERVER, {"--one", "two words"}).ok());
    ASSERT_TRUE(report_has(report, "sleeping"));
    // The program's name plus two arguments: "two words" must arrive as one argument, not split at
    // the space.
    EXPECT_EQ(report_value(report, "argc"), "3");
    EXPECT_EQ(report_value(report, "cwd"), fs::current_path().string());
    // The test takes the pid from the report, then kills and reaps the process itself. The reap
    // succeeds only if the detached process is a direct child of this one.
    const pid_t pid = std::stoi(report_value(report, "pid"));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(reap(pid), SIGKILL);

    const auto failed = platform::start_detached(scratch.path() / "missing", {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(CurrentExecutable, IsThisTestProgram) {
    const auto path = platform::current_executable();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    // Tied to the name of the test's executable: renaming the build target means changing this
    // text.
    EXPECT_EQ(path->filename(), "server_process_test");
}

}  // namespace
