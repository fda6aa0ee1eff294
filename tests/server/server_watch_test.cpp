// SPDX-License-Identifier: MIT
// The watch over a handed-over server, on real child processes: which ends it reports.
#include "server/server_watch.hpp"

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

#include "loopback.hpp"
#include "platform/port_hold.hpp"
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

// A socket bound to 127.0.0.1 on a port of the system's choosing, without address reuse: while
// it is open, nobody else can bind there.
struct BusyAddress {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    BusyAddress() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~BusyAddress() { free(); }
    void free() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool held_by_someone(std::uint16_t port) {
    return !orvanta::platform::hold_loopback_port(orvanta::platform::AddressFamily::IPv4, port).ok();
}

TEST(ServerWatch, TakesTheHoldTheHandOverCouldNotTakeOnceItsAddressIsFree) {
    using orvanta::platform::AddressFamily;
    ServerSlot slot;
    slot.process = start({"/bin/sleep", "600"});
    BusyAddress busy;
    ASSERT_NE(busy.port, 0);
    slot.wanted_hold = ServerSlot::WantedHold{AddressFamily::IPv4, busy.port,
                                              std::chrono::steady_clock::now() + std::chrono::minutes(10)};
    auto watched = std::async(std::launch::async, [&] { return orvanta::server::watch_server(slot, 5); });
    const auto held = [&] {
        std::lock_guard lock(slot.mutex);
        return slot.port_hold.has_value();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(held()) << "a hold on an address somebody else has";
    busy.free();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(held()) << "the address came free and the watch did not take it";
    EXPECT_TRUE(held_by_someone(busy.port));
    {
        std::lock_guard lock(slot.mutex);
        EXPECT_FALSE(slot.wanted_hold.has_value());
        slot.mark_ending();
    }
    EXPECT_FALSE(watched.get().has_value());
    orvanta::platform::terminate_and_wait(*slot.process);
}

TEST(ServerWatch, AWantedHoldIsLetGoPastItsTimeAndWhenTheApplicationEnds) {
    using orvanta::platform::AddressFamily;
    BusyAddress busy;
    ASSERT_NE(busy.port, 0);
    const auto now = std::chrono::steady_clock::now();
    for (const bool past_its_time : {true, false}) {
        SCOPED_TRACE(past_its_time ? "past its time" : "application ending");
        ServerSlot slot;
        slot.wanted_hold = ServerSlot::WantedHold{AddressFamily::IPv4, busy.port,
                                                  past_its_time ? now : now + std::chrono::minutes(10)};
        std::lock_guard lock(slot.mutex);
        if (!past_its_time) slot.mark_ending();
        orvanta::server::take_wanted_hold(slot);
        EXPECT_FALSE(slot.wanted_hold.has_value());
        EXPECT_FALSE(slot.port_hold.has_value());
    }
}

}  // namespace
