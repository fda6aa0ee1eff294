// SPDX-License-Identifier: MIT
// The real program and port 8001: a server of ours left behind by an earlier run is replaced,
// anything else holding the port is refused and left alone, and no other program can answer
// for our server on either loopback address.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_owner.hpp"
#include "shell_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvanta::testing;

constexpr const char* kPortTaken = "Erreur au démarrage du serveur: Le port 8001 est déjà utilisé par un autre programme";

std::string replaced_line(pid_t server) {
    return "[App] Serveur d'une session précédente arrêté (pid " + std::to_string(server) + ")";
}

// Waits, as long as a loaded machine may need, for a "key=" line in the report.
bool reported(const fs::path& report, const std::string& key) {
    return wait_until([&] { return !report_value(report, key).empty(); }, kPatience);
}

bool running(pid_t pid) { return orvanta::platform::process_facts(static_cast<std::uint32_t>(pid)).has_value(); }

// The values of every "key=value" line of a report, in order.
Lines report_values(const fs::path& report, const std::string& key) {
    Lines values;
    for (const auto& line : report_lines(report)) {
        if (line.starts_with(key + "=")) values.push_back(line.substr(key.size() + 1));
    }
    return values;
}

// Ends by id, when the test is over, processes that no ShellRun owns.
struct EndAtExit {
    std::vector<pid_t> pids;
    ~EndAtExit() {
        for (const pid_t pid : pids) orvanta::platform::end_process(static_cast<std::uint32_t>(pid), 5000);
    }
};

bool interface_shown(const ShellRun& run) {
    return run.only_main_visible().has_value() && count_of(report_lines(run.report()), "get /") > 0;
}

// A shell ended at once (as by its quit item, or killed) leaves its server running; the next
// start stops it and starts its own.
void expect_left_server_replaced(const ShellOptions& options) {
    ShellRun first(options);
    ASSERT_TRUE(wait_until([&] { return interface_shown(first); }, kPatience)) << first.all_output();
    const pid_t left = first.server_pid();
    const std::string first_token = report_value(first.report(), "token");
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    first.wait_end();
    ASSERT_TRUE(running(left)) << "the ended shell's server should be left running";

    ShellRun second(options);
    ASSERT_TRUE(wait_until([&] { return interface_shown(second); }, kPatience)) << second.all_output();
    EXPECT_EQ(count_of(second.out(), replaced_line(left)), 1u) << second.all_output();
    EXPECT_EQ(count_of(report_lines(first.report()), "shutdown body=0"), 1u) << "asked to stop first";
    EXPECT_TRUE(wait_until([&] { return !running(left); }, 10s));
    const std::string second_token = report_value(second.report(), "token");
    EXPECT_EQ(second_token.size(), 43u);
    EXPECT_NE(second_token, first_token);
}

TEST(Ports, AServerLeftByAKilledShellIsReplacedAtTheNextStart) {
    expect_left_server_replaced(ShellOptions{});
}

// The kernel runs the script's interpreter: the server is known by the script's name.
TEST(Ports, AServerThatIsAScriptLeftByAnEndedShellIsReplacedAtTheNextStart) {
    ShellOptions options;
    options.script_server = true;
    expect_left_server_replaced(options);
}

TEST(Ports, TheProgramRelaunchedFromThePageShowsTheInterfaceFromANewServer) {
    TempFolder marker;
    ShellRun run(ShellOptions{true, "200", {{"ORVANTA_FAKE_RELAUNCH", (marker.path() / "asked").string()}}});
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();  // the first instance ends once it has relaunched
    ASSERT_TRUE(wait_until([&] { return report_values(run.report(), "pid").size() == 2; }, kPatience))
        << run.all_output();
    const Lines servers = report_values(run.report(), "pid");
    const pid_t left = std::stoi(servers[0]);
    const pid_t server = std::stoi(servers[1]);
    EndAtExit cleanup{{server}};
    const auto facts = orvanta::platform::process_facts(static_cast<std::uint32_t>(server));
    ASSERT_TRUE(facts && facts->parent);
    const auto relaunched = static_cast<pid_t>(*facts->parent);
    cleanup.pids.insert(cleanup.pids.begin(), relaunched);

    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = viewable_windows(relaunched);
            return windows.size() == 1 && windows.front().size != "500x350" &&
                   count_of(report_lines(run.report()), "get /") == 2;
        },
        kPatience))
        << run.all_output();
    EXPECT_TRUE(contains_in_order(run.out(), {"[Command] relaunch_app", replaced_line(left)})) << run.all_output();
    const Lines tokens = report_values(run.report(), "token");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_FALSE(running(left));
}

// Another holder of the port, started before the shell: never stopped, never taken for ours.
struct HolderCase {
    const char* name;
    std::string program;  // the holder's executable name
    // Started by a running program named as the shell (another instance's server), rather than
    // by the test.
    bool under_a_running_shell;
    friend void PrintTo(const HolderCase& value, std::ostream* out) { *out << value.name; }
};

class OtherHolders : public ::testing::TestWithParam<HolderCase> {};

TEST_P(OtherHolders, AreRefusedAndLeftRunning) {
    const HolderCase& c = GetParam();
    TempFolder folder;
    const fs::path holder = folder.path() / c.program;
    fs::copy_file(FAKE_SERVER, holder);
    const fs::path report = folder.path() / "holder.txt";
    const std::vector<std::pair<std::string, std::string>> environment{{"ORVANTA_FAKE_REPORT", report.string()},
                                                                       {"ORVANTA_FAKE_PORT", "8001"}};
    ChildRun parent;
    if (c.under_a_running_shell) {
        const fs::path shell = folder.path() / "orvanta";  // a command interpreter named as the shell
        fs::copy_file("/bin/sh", shell);
        parent = start_child(shell, {"-c", "\"$0\"; :", holder.string()}, environment, folder.path());
    } else {
        parent = start_child(holder, {}, environment, folder.path());
    }
    ASSERT_TRUE(reported(report, "port")) << "port 8001 is taken";
    const pid_t holder_pid = std::stoi(report_value(report, "pid"));
    EndAtExit cleanup{{holder_pid}};

    ShellRun run(true);
    ASSERT_TRUE(wait_until([&] { return contains_in_order(run.err(), {kPortTaken}); }, kPatience)) << run.all_output();
    EXPECT_TRUE(running(holder_pid)) << "the holder was ended";
    EXPECT_EQ(count_of(report_lines(report), "shutdown body=0"), 0u) << "the holder was asked to stop";
    EXPECT_EQ(count_of(report_lines(report), "get /"), 0u) << "the main window went to the holder";
    for (const auto& line : run.out()) EXPECT_FALSE(line.starts_with("[App] Serveur d'une session")) << line;
    wait_child(parent, 0ms);
}

INSTANTIATE_TEST_SUITE_P(Table, OtherHolders,
                         ::testing::Values(HolderCase{"AnotherProgram", "other_program", false},
                                           HolderCase{"AServerOfARunningShell", kLongName, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ports, AnotherProgramOnTheOtherLoopbackAddressIsNeverTakenForOurServer) {
    // Our stand-in listens on 127.0.0.1 only, once the other program is on [::1]: after the
    // shell's look at the port before the start, as a program taking the port late would be.
    TempFolder gate;
    const fs::path go = gate.path() / "go";
    ShellRun run(ShellOptions{true, "200", {{"ORVANTA_FAKE_LISTEN_AFTER", go.string()}}});
    ASSERT_TRUE(reported(run.report(), "pid")) << run.all_output();
    PortHolder other(200, "::1");
    ASSERT_TRUE(other.bound()) << "[::1]:8001 is taken";
    std::ofstream(go).put('\n');
    ASSERT_TRUE(reported(run.report(), "port")) << run.all_output();

    ASSERT_TRUE(wait_until([&] { return contains_in_order(run.err(), {kPortTaken}); }, kPatience)) << run.all_output();
    EXPECT_TRUE(run.only_splash_visible());
    EXPECT_EQ(count_of(other.requests(), "GET /"), 0u) << "the main window went to the other program";
    EXPECT_EQ(count_of(report_lines(run.report()), "get /"), 0u) << "handed over anyway";
}

// Another program's socket on [::1]:8001, bound with address reuse and not listening: no table
// lists such a socket. Once told, it listens and records the first line of every request it
// gets, answering each with a page of its own. Its connections are reset when closed, so none
// lingers there for the tests after it.
class LateListener {
public:
    LateListener() {
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(8001);
        address.sin6_addr = in6addr_loopback;
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LateListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    LateListener(const LateListener&) = delete;
    LateListener& operator=(const LateListener&) = delete;

    bool bound() const { return bound_; }
    bool listen_now() {
        if (::listen(fd_, 16) != 0) return false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    Lines requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got > 0) {
                const std::string text(buffer, static_cast<std::size_t>(got));
                std::lock_guard lock(mutex_);
                requests_.push_back(text.substr(0, text.find(" HTTP/")));
            }
            const std::string page = "<html><body>another program</body></html>";
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                       std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    Lines requests_;
};

TEST(Ports, AProgramWaitingOnTheOtherLoopbackAddressNeverGetsTheInterface) {
    LateListener other;
    ASSERT_TRUE(other.bound()) << "[::1]:8001 is taken";
    ShellRun run(true);  // the stand-in listens on 127.0.0.1 only
    ASSERT_TRUE(wait_until([&] { return count_of(report_lines(run.report()), "health") > 0; }, kPatience))
        << run.all_output();
    // Once the answer has been judged, as a program lying in wait would time it: past every look
    // at the port's listeners, before the interface goes to "localhost".
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(other.listen_now());

    ASSERT_TRUE(wait_until([&] { return contains_in_order(run.err(), {kPortTaken}); }, kPatience))
        << run.all_output();
    EXPECT_TRUE(run.only_splash_visible());
    EXPECT_EQ(count_of(other.requests(), "GET /"), 0u) << "the main window went to the other program";
    EXPECT_EQ(count_of(report_lines(run.report()), "get /"), 0u) << "handed over anyway";
}

// One-file packers serve from a child of the server's own executable: the listener is the
// shell's grandchild.
TEST(Ports, AServerListeningFromItsChildIsReplacedOnlyOnceItsShellIsGone) {
    const std::vector<std::pair<std::string, std::string>> forked{{"ORVANTA_FAKE_FORK", "1"}};
    ShellRun first(ShellOptions{true, "200", forked});
    ASSERT_TRUE(wait_until([&] { return interface_shown(first); }, kPatience)) << first.all_output();
    ASSERT_TRUE(reported(first.report(), "listener"));
    const pid_t listener = std::stoi(report_value(first.report(), "listener"));

    {
        // A second start that the instance rule does not see (a session of its own, no bus).
        ShellRun second(ShellOptions{true, "200", forked});
        ASSERT_TRUE(wait_until([&] { return contains_in_order(second.err(), {kPortTaken}); }, kPatience))
            << second.all_output();
        for (const auto& line : second.out())
            EXPECT_FALSE(line.starts_with("[App] Serveur d'une session")) << line;
        EXPECT_TRUE(running(listener)) << "the running instance's server was ended";
    }
    ASSERT_TRUE(interface_shown(first)) << first.all_output();

    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    first.wait_end();
    ASSERT_TRUE(running(listener)) << "the killed shell's server should be left running";
    ShellRun third(true);
    ASSERT_TRUE(wait_until([&] { return interface_shown(third); }, kPatience)) << third.all_output();
    EXPECT_EQ(count_of(third.out(), replaced_line(listener)), 1u) << third.all_output();
    EXPECT_TRUE(wait_until([&] { return !running(listener); }, 10s));
}

TEST(Ports, AfterTheHandOverTheOtherLoopbackAddressCannotBeTaken) {
    ShellRun run(true);  // the stand-in listens on 127.0.0.1 only
    ASSERT_TRUE(wait_until([&] { return interface_shown(run); }, kPatience)) << run.all_output();
    // Held at once, or once the connections closed there a moment ago (by the other program of
    // the test before, say) have let the address go: TCP's TIME-WAIT, up to a minute.
    EXPECT_TRUE(wait_until([] { return !PortHolder(200, "::1").bound(); }, std::chrono::seconds(90)))
        << "another program could take [::1]:8001 beside our server";
}

}  // namespace
