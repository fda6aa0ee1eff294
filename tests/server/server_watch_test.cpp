// SPDX-License-Identifier: MIT
// The watch over a handed-over server, on real child processes: which ends it reports.
#include "server/server_watch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_report.hpp"
#include "loopback.hpp"
#include "server/stop_sequence.hpp"
#include "temp_folder.hpp"

namespace {

using orvanta::platform::ProcessEnd;
using orvanta::server::ServerSlot;

// Names handed to stop_server. The pid in them keeps two runs of this program at the same time
// from sharing a name, and the /bin/sleep processes started here bear neither.
const std::string kLongName = "orvtest_watched-" + std::to_string(::getpid()) + "-x86_64-unknown-linux-gnu";
const std::string kShortName = "orvtest_watched-" + std::to_string(::getpid());

// The first element is the program and the rest are its arguments, so `command` must not be empty.
orvanta::platform::ChildProcess start(const std::vector<std::string>& command) {
    orvanta::platform::LaunchSettings settings;
    settings.program = command.front();
    settings.arguments.assign(command.begin() + 1, command.end());
    auto started = orvanta::platform::start_process(settings);
    EXPECT_TRUE(started.ok()) << started.error();
    return std::move(started).value();
}

// Polls until the process has ended, without reaping it (the watch must see the end itself).
void wait_for_exit(pid_t pid) {
    // waitid blocks until the child has ended. WNOWAIT leaves it unreaped, so its exit status is
    // still there for the code under test to collect; a plain wait would use it up.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

// Two empty values are equal, and an empty one never equals a filled one. Both fields count:
// {true, 9} and {false, 9} differ, signal 9 not being exit code 9.
bool same(const std::optional<ProcessEnd>& a, const std::optional<ProcessEnd>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->by_signal == b->by_signal && a->code == b->code);
}

struct Decision {
    const char* name;
    std::vector<std::string> command;
    bool killed;  // ended with SIGKILL from outside
    bool ending;  // the stop sequence has asked for the end
    // Empty when the watch must stay silent, whether the process still runs or its end was asked
    // for.
    std::optional<ProcessEnd> reported;
};

TEST(ServerWatch, ReportsOnlyAnEndTheStopSequenceDidNotAskFor) {
    const std::vector<Decision> decisions{
        {"running", {"/bin/sleep", "600"}, false, false, std::nullopt},
        {"killed", {"/bin/sleep", "600"}, true, false, ProcessEnd{true, 9}},
        {"exited", {"/bin/sh", "-c", "exit 3"}, false, false, ProcessEnd{false, 3}},
        {"killed while the application ends", {"/bin/sleep", "600"}, true, true, std::nullopt},
    };
    for (const Decision& d : decisions) {
        SCOPED_TRACE(d.name);
        ServerSlot slot;
        slot.process = start(d.command);
        const auto pid = static_cast<pid_t>(slot.process->pid());
        if (d.killed) ::kill(pid, SIGKILL);
        // take_unexpected_end is called just once, so the end must be a fact before it looks. The
        // "running" row has to skip this wait, which would last as long as its sleep of 600
        // seconds.
        if (d.killed || d.reported) wait_for_exit(pid);
        if (d.ending) slot.mark_ending();
        std::optional<ProcessEnd> end;
        {
            // The slot's mutex is held around take_unexpected_end, and released before the process
            // is ended below.
            std::lock_guard lock(slot.mutex);
            end = orvanta::server::take_unexpected_end(slot);
        }
        EXPECT_TRUE(same(end, d.reported));
        // A reported end leaves the slot empty; otherwise the process stays for the stop sequence.
        EXPECT_EQ(slot.process.has_value(), !d.reported.has_value());
        // Reached by "running" and "killed while the application ends"; the two reported rows have
        // left their slot empty.
        if (slot.process) orvanta::platform::terminate_and_wait(*slot.process);
    }
    ServerSlot empty;
    std::lock_guard lock(empty.mutex);
    EXPECT_FALSE(orvanta::server::take_unexpected_end(empty).has_value());
}

TEST(ServerWatch, WatchesUntilTheServerIsKilled) {
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    // Read before the watch starts, since the watch empties the slot when it reports an end.
    const auto pid = static_cast<pid_t>(slot.process->pid());
    // The thread uses `slot` by reference. `watched` is declared after it, and the future of
    // std::async waits for its thread when destroyed, so the slot outlives the watch even if an
    // assertion leaves the test early.
    auto watched = std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 0, 5); });
    ::kill(pid, SIGKILL);
    // Once get() returns the watch is over, which is why the slot can be read below without its
    // mutex.
    const auto end = watched.get();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(same(end->server_end, ProcessEnd{true, 9}));
    EXPECT_FALSE(end->foreign.has_value());
    EXPECT_FALSE(slot.process.has_value());
}

TEST(ServerWatch, TheStopSequenceEndsTheWatchWithoutAReport) {
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    const auto pid = static_cast<pid_t>(slot.process->pid());
    auto watched = std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 0, 5); });
    // Runs on this thread while the watch looks at the same slot, as when the user closes the
    // application.
    orvanta::server::stop_server(slot, orvanta::testing::refused_url("/api/shutdown"),
                                 {kLongName, kShortName});
    EXPECT_FALSE(watched.get().has_value());
    // Signal 0 only asks whether the pid exists. A dead child that nobody has reaped still exists,
    // so -1 shows that the server was ended and reaped too.
    EXPECT_EQ(::kill(pid, 0), -1) << "the stop sequence did not end the server";
}

TEST(ServerWatch, AnApplicationEndingEndsTheWatchAtOnce) {
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    // An interval longer than the test's patience: only the ending signal can end the watch.
    auto watched =
        std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 0, 600'000); });
    {
        // The watch is already using the slot on its own thread, so the flag is set under the
        // mutex, unlike in the table test above, where no other thread runs.
        std::lock_guard lock(slot.mutex);
        slot.mark_ending();
    }
    ASSERT_EQ(watched.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(watched.get().has_value());
    // Marking the end stops the watch, not the server: the process is still in the slot and would
    // sleep on.
    orvanta::platform::terminate_and_wait(*slot.process);
}

// Another program's listener: a socket of this test process (not the watched server) listening
// on `address`:`port`.
struct OtherListener {
    // SOCK_CLOEXEC keeps the socket out of programs launched later, so that this process stays its
    // one holder.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool listening = false;
    OtherListener(const char* address, std::uint16_t port) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &bound.sin_addr);
        // True only when both calls succeed; a port already taken on that address leaves it false,
        // which the test checks before it waits for the watch.
        listening =
            ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 && ::listen(fd, 4) == 0;
    }
    ~OtherListener() { ::close(fd); }
};

TEST(ServerWatch, OnlyAListenerThatIsNotTheServersEndsTheWatchAndItIsNamed) {
    orvanta::testing::ScratchFolder scratch;
    const auto report = scratch.path() / "report.txt";
    orvanta::platform::LaunchSettings settings;
    settings.program = FAKE_SERVER;
    settings.extra_environment = {{"ORVANTA_FAKE_REPORT", report.string()}, {"ORVANTA_FAKE_PORT", "0"}};
    auto started = orvanta::platform::start_process(settings);
    ASSERT_TRUE(started.ok()) << started.error();
    ServerSlot slot;
    slot.process = std::move(started).value();
    // The port comes from the server's report, not from the "0" it was given, so the report must
    // hold it before it is converted: std::stoul throws on an empty text.
    ASSERT_TRUE(orvanta::testing::report_has(report, "port"));
    const auto port = static_cast<std::uint16_t>(std::stoul(orvanta::testing::report_value(report, "port")));

    auto watched =
        std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, port, 5, 5); });
    // A timeout is the result wanted here: the server has been listening on the watched port all
    // along, and its own socket must not count as foreign.
    EXPECT_EQ(watched.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the server's own listener ended the watch";
    // The same port can be bound on two different loopback addresses, so this listener does not
    // clash with one on 127.0.0.1.
    OtherListener other("127.0.0.2", port);  // beside the server, on another loopback address
    ASSERT_TRUE(other.listening);
    ASSERT_EQ(watched.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto end = watched.get();
    ASSERT_TRUE(end && end->foreign);
    EXPECT_FALSE(end->server_end.has_value());
    EXPECT_EQ(end->foreign->pid, static_cast<std::uint32_t>(::getpid()));
    // The name of this test program, in full: its 19 characters exceed the 15 that the kernel
    // keeps as a process's short name. Renaming the program means changing this line.
    EXPECT_EQ(end->foreign->name, "server_process_test");
    ASSERT_TRUE(slot.process.has_value()) << "the server is the caller's to end";
    orvanta::platform::terminate_and_wait(*slot.process);
}

}  // namespace
