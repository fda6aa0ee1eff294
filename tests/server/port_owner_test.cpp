// SPDX-License-Identifier: MIT
// Who holds a port, what is known of a process, the hold of a loopback address, and the
// replacement of a server left behind: real sockets in this process and in child processes.
#include <arpa/inet.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fake_report.hpp"
#include "output_capture.hpp"
#include "platform/platform.hpp"
#include "platform/port_hold.hpp"
#include "platform/port_owner.hpp"
#include "server/port_holders.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = orvanta::platform;
using platform::AddressFamily;
using orvanta::testing::report_has;
using orvanta::testing::report_lines;
using orvanta::testing::report_value;
using orvanta::testing::ScratchFolder;

// Expected owner of the sockets bound in this process and expected parent of the servers it starts
// directly. Code that runs in a forked child has another pid, so this value is for the test
// process alone.
const auto kSelf = static_cast<std::uint32_t>(::getpid());

// A TCP socket bound to a free port on the loopback (or wildcard) address of `family`; closed
// with the object.
class BoundSocket {
public:
    // A failed bind does not throw or fail the test here: the outcome is kept in `bound_` and
    // `error_`, because several tests expect the bind to be refused and check why. Port 0 lets the
    // kernel choose a free port.
    BoundSocket(AddressFamily family, bool wildcard, std::uint16_t port = 0, bool reuse = false) {
        fd_ = ::socket(family == AddressFamily::IPv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        // Must come before bind, since the option is looked at when the address is taken.
        if (reuse) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (family == AddressFamily::IPv4) {
            auto& address = reinterpret_cast<sockaddr_in&>(storage);
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(wildcard ? INADDR_ANY : INADDR_LOOPBACK);
            size = sizeof address;
        } else {
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
            auto& address = reinterpret_cast<sockaddr_in6&>(storage);
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = wildcard ? in6addr_any : in6addr_loopback;
            size = sizeof address;
        }
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), size) == 0;
        // Saved straight after bind, before another system call can overwrite errno.
        error_ = bound_ ? 0 : errno;
        // With port 0 the number is known only after binding, so it is read back from the socket.
        // After a failed bind `port_` stays 0.
        if (bound_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size) == 0) {
            port_ = ntohs(family == AddressFamily::IPv4 ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                                        : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
        }
    }
    ~BoundSocket() { ::close(fd_); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    // Separate from the constructor so that a test can keep a socket that is bound but not
    // listening.
    bool listen() { return ::listen(fd_, 4) == 0; }
    int fd() const { return fd_; }
    bool bound() const { return bound_; }
    int error() const { return error_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    bool bound_ = false;
    int error_ = 0;
    std::uint16_t port_ = 0;
};

// A free loopback port of both families, found by binding one and letting it go.
std::uint16_t free_port() {
    // Repeats until a number chosen by the kernel for IPv4 can also be bound on ::1, so both
    // loopback addresses must exist. Nothing holds the port on return; the caller should take it
    // promptly, as another program could get there first.
    for (;;) {
        std::uint16_t port = 0;
        {
            // The inner scope closes this probe before the IPv6 one is tried. The IPv6 probe is a
            // temporary that is gone by the end of the condition, so neither family is still bound
            // when the number is returned.
            BoundSocket probe(AddressFamily::IPv4, false);
            port = probe.port();
        }
        if (BoundSocket(AddressFamily::IPv6, false, port).bound()) return port;
    }
}

// Flattens the listeners into pairs that can be compared whole, so an extra, missing or doubled
// listener fails a test. A listener whose process is unknown gets pid 0, which matches neither
// this process nor a started server.
std::vector<std::pair<AddressFamily, std::uint32_t>> owners(std::uint16_t port) {
    std::vector<std::pair<AddressFamily, std::uint32_t>> found;
    const auto listeners = platform::port_listeners(port);
    EXPECT_TRUE(listeners.owners_reported);
    for (const auto& listener : listeners.listeners) found.emplace_back(listener.family, listener.pid.value_or(0));
    return found;
}

struct SocketCase {
    const char* name;
    AddressFamily family;
    bool wildcard;
    bool listening;
    // GoogleTest finds this by argument lookup and prints the case's name in failure messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const SocketCase& value, std::ostream* out) { *out << value.name; }
};

class PortListeners : public ::testing::TestWithParam<SocketCase> {};

TEST_P(PortListeners, ListsListeningSocketsWithTheirProcess) {
    const SocketCase& c = GetParam();
    BoundSocket socket(c.family, c.wildcard);
    ASSERT_TRUE(socket.bound());
    if (c.listening) {
        ASSERT_TRUE(socket.listen());
    }
    using Owners = std::vector<std::pair<AddressFamily, std::uint32_t>>;
    // A listening socket must appear exactly once, under this process and its own family; a socket
    // that is merely bound must not appear at all.
    const Owners expected = c.listening ? Owners{{c.family, kSelf}} : Owners{};
    EXPECT_EQ(owners(socket.port()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortListeners,
    ::testing::Values(SocketCase{"IPv4Loopback", AddressFamily::IPv4, false, true},
                      SocketCase{"IPv4Wildcard", AddressFamily::IPv4, true, true},
                      SocketCase{"IPv6Loopback", AddressFamily::IPv6, false, true},
                      SocketCase{"IPv6Wildcard", AddressFamily::IPv6, true, true},
                      SocketCase{"IPv4BoundButNotListening", AddressFamily::IPv4, false, false},
                      SocketCase{"IPv6BoundButNotListening", AddressFamily::IPv6, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The stand-in server, listening on a free port of 127.0.0.1, started from `program` either as a
// child of this process or left behind by a shell that has ended (re-parented, as a server whose
// shell was killed). `forked`: it listens from a child of its own, as one-file packers do, and
// `pid` is that child's.
struct ServerRun {
    // Declared before `report`, whose initializer uses its path. Members are destroyed in reverse
    // order after the destructor's body, so the folder outlives the process running from it.
    ScratchFolder scratch;
    fs::path report = scratch.path() / "report.txt";
    std::uint32_t pid = 0;
    std::uint16_t port = 0;

    // Returns once the server has reported its port, or early with `pid` and `port` still 0 if it
    // has not. A constructor cannot use ASSERT macros, so each test checks for 0 itself before
    // going on.
    ServerRun(const std::string& name, bool orphaned, bool forked = false) {
        const fs::path program = scratch.path() / name;
        // The copy gives the process the executable name `name`, and that name is what decides
        // whether a server counts as one of ours.
        fs::copy_file(FAKE_SERVER, program);
        platform::LaunchSettings settings;
        settings.program = orphaned ? fs::path("/bin/sh") : program;
        // sh takes the argument after the command string as $0, so the path reaches the script
        // without being spliced into its text. The & lets the shell end at once while the server
        // runs on.
        if (orphaned) settings.arguments = {"-c", "\"$0\" &", program.string()};
        settings.extra_environment = {{"ORVANTA_FAKE_REPORT", report.string()}, {"ORVANTA_FAKE_PORT", "0"}};
        if (forked) settings.extra_environment.emplace_back("ORVANTA_FAKE_FORK", "1");
        auto started = platform::start_process(settings);
        EXPECT_TRUE(started.ok());
        // Waits until the shell has ended and been reaped, so that the server has really lost its
        // parent before a test looks at it.
        if (started.ok() && orphaned) ::waitpid(static_cast<pid_t>(started.value().pid()), nullptr, 0);
        if (started.ok() && !orphaned) child = std::move(started).value();
        if (!report_has(report, "port")) return;
        // In the forked case the reporting process and the listening one differ, and tests compare
        // against the process that owns the socket.
        pid = static_cast<std::uint32_t>(std::stoul(report_value(report, forked ? "listener" : "pid")));
        port = static_cast<std::uint16_t>(std::stoul(report_value(report, "port")));
    }
    ~ServerRun() {
        // A direct child is ended through its handle. An orphan has no handle here, as only the
        // shell was started, so it is ended by pid; pid 0 means none was reported and there is
        // nothing to end.
        if (child.valid()) platform::terminate_and_wait(child);
        else if (pid != 0) platform::end_process(pid, 5000);
    }
    platform::ChildProcess child;
};

TEST(PortListeners, FindsAListenerInAChildProcessAndWhatIsKnownOfIt) {
    ServerRun server("some_server", false);
    ASSERT_NE(server.port, 0) << "the stand-in server did not listen";
    EXPECT_EQ(owners(server.port), (std::vector<std::pair<AddressFamily, std::uint32_t>>{{AddressFamily::IPv4, server.pid}}));
    const auto facts = platform::process_facts(server.pid);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->executable_name, "some_server");
    EXPECT_EQ(facts->parent, kSelf);

    // The relation has a direction: the server descends from this process, not the other way
    // round.
    EXPECT_TRUE(orvanta::server::descends_from(server.pid, kSelf));
    EXPECT_FALSE(orvanta::server::descends_from(kSelf, server.pid));
    const auto ours = orvanta::server::survey_port(server.port, server.pid);
    EXPECT_TRUE(ours.any && !ours.foreign && ours.ipv4 && !ours.ipv6);
    // The same socket is surveyed on behalf of a pid that is not among the listener's ancestors.
    // It then counts as foreign, and `ipv4` stays false because that flag covers only listeners
    // belonging to the given server.
    const auto theirs = orvanta::server::survey_port(server.port, kSelf + 1000000);
    EXPECT_TRUE(theirs.any && theirs.foreign && !theirs.ipv4);
}

TEST(ProcessFacts, AnEndedProcessIsNoLongerRunning) {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stdio flushing inherited from the test process, which
    // would otherwise run a second time in the child.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // Not reaped yet: only its entry is left for its parent.
    EXPECT_TRUE(orvanta::testing::wait_for([&] { return !platform::process_facts(static_cast<std::uint32_t>(child)); }));
    ::waitpid(child, nullptr, 0);
    // Reaping removes the process entry itself, so this covers a pid with no entry, where the
    // check above covers a zombie.
    EXPECT_FALSE(platform::process_facts(static_cast<std::uint32_t>(child)).has_value());
}

TEST(EndProcess, EndsARunningProcessAndWaitsForIt) {
    ServerRun server("some_server", false);
    ASSERT_NE(server.pid, 0u);
    EXPECT_TRUE(platform::end_process(server.pid, 5000));
    int status = 0;
    // Succeeds only if end_process left the child unreaped: the exit status must still be there
    // for its parent to collect.
    ASSERT_EQ(::waitpid(static_cast<pid_t>(server.pid), &status, 0), static_cast<pid_t>(server.pid));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

class PortHoldFamilies : public ::testing::TestWithParam<AddressFamily> {};

TEST_P(PortHoldFamilies, KeepsTheAddressFromOthersAndRefusesConnections) {
    const AddressFamily family = GetParam();
    const std::uint16_t port = free_port();
    {
        // The hold lives until the end of this block; the bind after the block depends on that
        // release.
        auto hold = platform::hold_loopback_port(family, port);
        ASSERT_TRUE(hold.hold.has_value()) << hold.error;
        for (const bool wildcard : {false, true}) {
            BoundSocket other(family, wildcard, port, true);  // address reuse on their side
            EXPECT_FALSE(other.bound()) << "wildcard " << wildcard;
            EXPECT_EQ(other.error(), EADDRINUSE);
        }
        const std::string host = family == AddressFamily::IPv4 ? "127.0.0.1" : "[::1]";
        // A connection to an address that is bound but not listening is refused, so nobody can
        // mistake the hold for a server.
        EXPECT_FALSE(platform::http_port_accepts("http://" + host + ":" + std::to_string(port) + "/", 2000));
        EXPECT_TRUE(platform::port_listeners(port).listeners.empty()) << "a hold is not a listener";
    }
    EXPECT_TRUE(BoundSocket(family, false, port).bound()) << "released with the hold";
}

INSTANTIATE_TEST_SUITE_P(Families, PortHoldFamilies, ::testing::Values(AddressFamily::IPv4, AddressFamily::IPv6),
                         [](const auto& info) { return info.param == AddressFamily::IPv4 ? "IPv4" : "IPv6"; });

// What keeps a loopback address busy, told apart: connections closed there a moment ago (TIME-WAIT,
// which a hold waits out) and another program's socket, bound with address reuse and not
// listening, which no table lists.
TEST_P(PortHoldFamilies, TellsLingeringConnectionsFromASilentSocket) {
    const AddressFamily family = GetParam();
    {
        const std::uint16_t port = free_port();
        BoundSocket silent(family, false, port, true);
        ASSERT_TRUE(silent.bound());
        const auto attempt = platform::hold_loopback_port(family, port);
        EXPECT_FALSE(attempt.hold.has_value());
        // `in_use` is true here and in the TIME-WAIT case below, so it cannot tell them apart;
        // connections_at does, being false for a silent socket and true for lingering connections.
        EXPECT_TRUE(attempt.in_use);
        EXPECT_FALSE(platform::connections_at(family, port));
    }
    const std::uint16_t port = free_port();
    {
        // The side that closes first keeps the connection in TIME-WAIT: here the listening side.
        BoundSocket server(family, false, port, true);
        ASSERT_TRUE(server.listen());
        BoundSocket client(family, false);
        sockaddr_storage storage{};
        socklen_t size = sizeof storage;
        ASSERT_EQ(::getsockname(server.fd(), reinterpret_cast<sockaddr*>(&storage), &size), 0);
        ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&storage), size), 0);
        // Gives the server its own end of the connection. That end has to be closed before the
        // client's, or TIME-WAIT would fall on the client's port instead.
        const int accepted = ::accept(server.fd(), nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        ::close(accepted);
        char byte = 0;
        // A read of 0 bytes means the server's close has arrived. Only then does the block end and
        // close the client, which fixes the order of the two closes.
        EXPECT_EQ(::read(client.fd(), &byte, 1), 0) << "the server's end is closed";
    }
    EXPECT_TRUE(platform::connections_at(family, port));
    const auto attempt = platform::hold_loopback_port(family, port);
    EXPECT_FALSE(attempt.hold.has_value());
    EXPECT_TRUE(attempt.in_use);
    // Both families share the port number, so a lookup by port alone would wrongly report the
    // connection here too.
    const AddressFamily other = family == AddressFamily::IPv4 ? AddressFamily::IPv6 : AddressFamily::IPv4;
    EXPECT_FALSE(platform::connections_at(other, port)) << "connections of the other family";
}

TEST(ProcessRef, EndsTheProcessItOpenedAndSaysWhenItHasEnded) {
    ServerRun server("some_server", false);
    ASSERT_NE(server.pid, 0u);
    auto process = platform::open_process(server.pid);
    ASSERT_TRUE(process.has_value());
    EXPECT_EQ(process->pid(), server.pid);
    EXPECT_TRUE(process->running());
    EXPECT_TRUE(process->end(5000));
    EXPECT_FALSE(process->running()) << "ended, even before it is reaped";
    // With a timeout of 0 there is no time to wait, so success must come from seeing that the
    // process has already ended.
    EXPECT_TRUE(process->end(0)) << "ending an ended process is no failure";
    EXPECT_FALSE(platform::open_process(0).has_value());
}

// Names of this test's own, as in launcher_test.cpp.
const std::string kLongName = "orvtest_left-" + std::to_string(::getpid()) + "-x86_64-unknown-linux-gnu";
// The long name without its platform suffix. The pid in both names keeps test runs going on at the
// same time from matching each other's servers.
const std::string kShortName = "orvtest_left-" + std::to_string(::getpid());
const orvanta::server::ServerNames kNames{kLongName, kShortName};

// `orphaned` says how the server is started and `leftover` what the search must conclude. They
// differ for "other_server", which is orphaned but does not bear one of our names.
struct LeftoverCase {
    const char* name;
    std::string program;
    // Left behind by a shell that has ended; otherwise a child of this process, whose own
    // executable name stands for a running shell's.
    bool orphaned;
    bool leftover;
    bool forked = false;  // listening from a child of its own
    friend void PrintTo(const LeftoverCase& value, std::ostream* out) { *out << value.name; }
};

class Leftover : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftover, OnlyAServerOfOursWhoseShellIsGoneIsStopped) {
    const LeftoverCase& c = GetParam();
    ServerRun server(c.program, c.orphaned, c.forked);
    ASSERT_NE(server.port, 0) << "the stand-in server did not listen";
    const auto found = orvanta::server::leftover_servers(server.port, kNames);
    std::vector<std::uint32_t> pids;
    for (const auto& process : found) pids.push_back(process.pid());
    // The search must name the listening process itself: for a forked server `server.pid` is the
    // child that holds the socket, not the process that launched it.
    EXPECT_EQ(pids, c.leftover ? std::vector<std::uint32_t>{server.pid} : std::vector<std::uint32_t>{});
    if (!c.leftover) return;

    ScratchFolder scratch;
    orvanta::testing::OutputCapture capture(scratch.path());
    orvanta::server::stop_leftover_servers(found, server.port,
                                           "http://127.0.0.1:" + std::to_string(server.port) + "/api/shutdown");
    // Called before the checks so that buffered output reaches the files and failure messages go
    // to the real output again.
    capture.restore();
    EXPECT_EQ(capture.out_lines(), std::vector<std::string>{"[App] Serveur d'une session précédente arrêté (pid " +
                                                             std::to_string(server.pid) + ")"});
    EXPECT_EQ(report_lines(server.report).back(), "shutdown body=0") << "asked to stop first";
    EXPECT_FALSE(platform::process_facts(server.pid).has_value()) << "the stand-in ignores the request: killed";
    // Looking again after the stop finds nothing, since the port no longer has a listener.
    EXPECT_TRUE(orvanta::server::leftover_servers(server.port, kNames).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Leftover,
    ::testing::Values(LeftoverCase{"OursLeftBehindByAnEndedShell", kLongName, true, true},
                      LeftoverCase{"OursByItsShortName", kShortName, true, true},
                      LeftoverCase{"OursWithItsShellRunning", kLongName, false, false},
                      LeftoverCase{"AnotherProgramLeftBehind", "other_server", true, false},
                      LeftoverCase{"OursForkedLeftBehind", kLongName, true, true, true},
                      LeftoverCase{"OursForkedWithItsShellRunning", kLongName, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlPort, ReadsThePortOfAnAddress) {
    EXPECT_EQ(orvanta::server::url_port("http://localhost:8001/health"), 8001);
    EXPECT_EQ(orvanta::server::url_port("http://127.0.0.1:45678/api/shutdown?x=1"), 45678);
    // The colons inside the brackets belong to the IPv6 address; only the one after the closing
    // bracket introduces the port.
    EXPECT_EQ(orvanta::server::url_port("http://[::1]:8001/"), 8001);
    EXPECT_EQ(orvanta::server::url_port("http://localhost/"), 80);
    // Above 65535, the largest port number, so there is no result rather than a value cut to 16
    // bits (99999 would become 34463).
    EXPECT_EQ(orvanta::server::url_port("http://localhost:99999/"), std::nullopt);
    EXPECT_EQ(orvanta::server::url_port("not an address"), std::nullopt);
}

// A server's first thread may end before its others (a stop from a thread of its own): until the
// last one has ended it still holds its sockets, so it has not ended.
TEST(ProcessFacts, AProcessWhoseFirstThreadEndedRunsUntilItsLastThreadEnds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_t other;
        // This thread keeps the process alive after its first thread has gone. The sleep ends by
        // itself, so a failed assertion does not leave the child behind for good.
        pthread_create(&other, nullptr, [](void*) -> void* {
            ::sleep(60);
            return nullptr;
        }, nullptr);
        ::syscall(SYS_exit, 0);  // this thread alone, without unwinding through the test
    }
    // Reads the state letter from /proc. The name in parentheses may itself contain spaces or
    // parentheses, so the last ')' is the anchor: in "12 (a) b) Z 1" the letter two places after
    // it is 'Z'. An unreadable or short line gives '?'.
    const auto first_thread_state = [&] {
        std::ifstream in("/proc/" + std::to_string(child) + "/stat");
        std::string text;
        std::getline(in, text);
        const auto close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (first_thread_state() != 'Z' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The first thread now shows as a zombie, just as a fully ended process would, so
    // process_facts cannot decide from that state alone.
    ASSERT_EQ(first_thread_state(), 'Z');
    EXPECT_TRUE(platform::process_facts(static_cast<std::uint32_t>(child)).has_value())
        << "a process with a thread still running was taken for ended";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(platform::process_facts(static_cast<std::uint32_t>(child)).has_value());
}

}  // namespace
