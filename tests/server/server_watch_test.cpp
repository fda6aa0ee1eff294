// SPDX-License-Identifier: MIT
// The watch over a handed-over server, on real child processes: which ends it reports.
#include "server/server_watch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "loopback.hpp"
#include "server/stop_sequence.hpp"

namespace {

using orvanta::platform::ProcessEnd;
using orvanta::server::ServerSlot;

const std::string kLongName = "orvtest_watched-" + std::to_string(::getpid()) + "-x86_64-unknown-linux-gnu";
const std::string kShortName = "orvtest_watched-" + std::to_string(::getpid());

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
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

bool same(const std::optional<ProcessEnd>& a, const std::optional<ProcessEnd>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->by_signal == b->by_signal && a->code == b->code);
}

struct Decision {
    const char* name;
    std::vector<std::string> command;
    bool killed;  // ended with SIGKILL from outside
    bool ending;  // the stop sequence has asked for the end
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
        if (d.killed || d.reported) wait_for_exit(pid);
        if (d.ending) slot.mark_ending();
        std::optional<ProcessEnd> end;
        {
            std::lock_guard lock(slot.mutex);
            end = orvanta::server::take_unexpected_end(slot);
        }
        EXPECT_TRUE(same(end, d.reported));
        // A reported end leaves the slot empty; otherwise the process stays for the stop sequence.
        EXPECT_EQ(slot.process.has_value(), !d.reported.has_value());
        if (slot.process) orvanta::platform::terminate_and_wait(*slot.process);
    }
    ServerSlot empty;
    std::lock_guard lock(empty.mutex);
    EXPECT_FALSE(orvanta::server::take_unexpected_end(empty).has_value());
}

TEST(ServerWatch, WatchesUntilTheServerIsKilled) {
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    const auto pid = static_cast<pid_t>(slot.process->pid());
    auto watched = std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 5); });
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(same(watched.get(), ProcessEnd{true, 9}));
    EXPECT_FALSE(slot.process.has_value());
}

TEST(ServerWatch, TheStopSequenceEndsTheWatchWithoutAReport) {
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    const auto pid = static_cast<pid_t>(slot.process->pid());
    auto watched = std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 5); });
    orvanta::server::stop_server(slot, orvanta::testing::refused_url("/api/shutdown"),
                                 {kLongName, kShortName});
    EXPECT_FALSE(watched.get().has_value());
    EXPECT_EQ(::kill(pid, 0), -1) << "the stop sequence did not end the server";
}

TEST(ServerWatch, AnApplicationEndingEndsTheWatchAtOnce) {
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    // An interval longer than the test's patience: only the ending signal can end the watch.
    auto watched =
        std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 600'000); });
    {
        std::lock_guard lock(slot.mutex);
        slot.mark_ending();
    }
    ASSERT_EQ(watched.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(watched.get().has_value());
    orvanta::platform::terminate_and_wait(*slot.process);
}

}  // namespace
