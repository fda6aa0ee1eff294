// SPDX-License-Identifier: MIT
// Who holds a port on Windows, through the TCP tables, and what Toolhelp and the image name tell
// of the process; a server of ours left behind is found and stopped; the hold of a loopback
// address keeps it from every other program. Real processes and sockets.
#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/port_hold.hpp"
#include "platform/port_owner.hpp"
#include "server/port_holders.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

using platform::AddressFamily;

void start_winsock() {
    // A static local is initialised once per process, so WSAStartup runs a single time however
    // many tests call this, and later calls check the stored result again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    ASSERT_TRUE(started);
}

// Binds a socket of `family` on the loopback address at `port` (0: any free one), with address
// reuse on its side; the port it got, or 0 when the bind failed. Closed at once.
unsigned short bind_once(AddressFamily family, unsigned short port) {
    const SOCKET socket = ::socket(family == AddressFamily::IPv4 ? AF_INET : AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    // On Windows, SO_REUSEADDR lets a bind succeed on an address another socket already uses,
    // unless that socket took it exclusively. A result of 0 in the hold test therefore means that
    // even this more forceful bind was refused.
    const BOOL reuse = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    // Large enough for either family; size must then be that of the address really filled in,
    // since bind and getsockname both receive it.
    sockaddr_storage storage{};
    int size = 0;
    if (family == AddressFamily::IPv4) {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        size = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_port = ::htons(port);
        address.sin6_addr = in6addr_loopback;
        size = sizeof address;
    }
    unsigned short got = 0;
    // getsockname overwrites storage with the bound address. That is how port 0 turns into the
    // number the system chose, while a given port comes back unchanged.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&storage), size) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &size) == 0) {
        got = ::ntohs(family == AddressFamily::IPv4 ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                                    : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
    }
    ::closesocket(socket);
    return got;
}

// The probe under an image name of this test's own, in a temp folder.
struct Listener {
    // Members are initialised in this order, and program is built from folder and name, so both
    // must stay above it. The folder is also destroyed after them.
    TempFolder folder;
    std::string name = "orvtest_listener_" + std::to_string(::GetCurrentProcessId()) + ".exe";
    fs::path program = folder.path() / platform::path_from_utf8(name);
    unsigned short port = 0;

    Listener() {
        fs::copy_file(resource(L"windows_probe.exe"), program);
        start_winsock();
        // Winsock must be started first, or the bind fails and port stays 0, which the tests check
        // for. The socket is closed again on return, so the probe can bind the number itself.
        port = bind_once(AddressFamily::IPv4, 0);
    }
    platform::LaunchSettings settings(const char* mode) const {
        platform::LaunchSettings launch;
        launch.program = program;
        launch.arguments = {mode, std::to_string(port)};
        return launch;
    }
    // Asks for the listeners of the port instead of connecting, so waiting on it sends nothing to
    // the probe.
    bool listening() const { return !platform::port_listeners(port).listeners.empty(); }
};

TEST(PortOwner, FindsAListenerItsImageNameAndItsParent) {
    Listener listener;
    ASSERT_NE(listener.port, 0);
    auto started = platform::start_process(listener.settings("listen"));
    ASSERT_TRUE(started.ok()) << started.error();
    platform::ChildProcess child = std::move(started).value();
    ASSERT_TRUE(wait_until([&] { return listener.listening(); })) << "the probe did not listen";

    const auto found = platform::port_listeners(listener.port);
    bool ipv4 = false;
    for (const auto& socket : found.listeners) {
        ipv4 = ipv4 || socket.family == AddressFamily::IPv4;
        // Where the tables name no owner, the pid means nothing and is not compared; the family is
        // still checked.
        if (found.owners_reported) {
            EXPECT_EQ(socket.pid, child.pid());
        }
    }
    EXPECT_TRUE(ipv4);
    const auto facts = platform::process_facts(child.pid());
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->executable_name, listener.name);
    EXPECT_EQ(facts->parent, platform::current_process_id());
    platform::terminate_and_wait(child);
    EXPECT_FALSE(platform::process_facts(child.pid()).has_value()) << "an ended process is not running";
    // Skipped only at the end, so that the checks that need no owner, such as image name, parent
    // and end of process, have run on such systems too.
    if (!found.owners_reported) GTEST_SKIP() << "this system's TCP tables name no socket's owner (Wine)";
}

TEST(PortOwner, AServerOfOursLeftBehindIsFoundAndStopped) {
    Listener listener;
    ASSERT_NE(listener.port, 0);
    auto leaver = platform::start_process(listener.settings("leave"));
    ASSERT_TRUE(leaver.ok()) << leaver.error();
    // The started process has to end by itself while the port is still listened on. The listener
    // is then a different process, whose pid the test does not know and can only learn through the
    // port.
    ASSERT_TRUE(wait_for_exit(leaver.value()).has_value());
    ASSERT_TRUE(listener.listening()) << "nothing was left listening";
    const auto found = platform::port_listeners(listener.port);
    if (!found.owners_reported) {
        // Found by the port alone, the left server cannot be told from another program: it is
        // left alone. Ended here by its name.
        EXPECT_TRUE(server::leftover_servers(listener.port, {listener.name, "unused.exe"}).empty());
        platform::kill_by_image_name(listener.name);
        GTEST_SKIP() << "this system's TCP tables name no socket's owner (Wine)";
    }
    const auto left = server::leftover_servers(listener.port, {listener.name, "unused.exe"});
    ASSERT_EQ(left.size(), 1u);
    // Kept apart so that the same pid can be looked up again once the server has been stopped.
    const std::uint32_t pid = left.front().pid();
    const auto facts = platform::process_facts(pid);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->executable_name, listener.name);
    // Windows reuses pids, so a parent pid alone proves nothing: a process created after its
    // supposed child cannot be its parent.
    EXPECT_TRUE(facts->started.has_value()) << "no creation time to compare parents by";
    server::stop_leftover_servers(left, listener.port, "http://127.0.0.1:" + std::to_string(listener.port) + "/api/shutdown");
    EXPECT_FALSE(left.front().running());
    EXPECT_FALSE(platform::process_facts(pid).has_value());
    EXPECT_FALSE(listener.listening());
}

class PortHoldFamilies : public ::testing::TestWithParam<AddressFamily> {};

TEST_P(PortHoldFamilies, KeepsTheAddressFromOthersAndRefusesConnections) {
    start_winsock();
    const AddressFamily family = GetParam();
    // The number is picked on IPv4 for both families and then used on the loopback address of the
    // family under test.
    const unsigned short port = bind_once(AddressFamily::IPv4, 0);
    ASSERT_NE(port, 0);
    {
        // The inner block sets the life of the hold: the checks inside run while it stands, and
        // the bind after the block shows that its end frees the address.
        auto hold = platform::hold_loopback_port(family, port);
        ASSERT_TRUE(hold.hold.has_value()) << hold.error;
        EXPECT_EQ(bind_once(family, port), 0) << "another program bound the held address";
        // An IPv6 address needs brackets in a URL, or its colons would run into the one before the
        // port.
        const std::string host = family == AddressFamily::IPv4 ? "127.0.0.1" : "[::1]";
        EXPECT_FALSE(platform::http_port_accepts("http://" + host + ":" + std::to_string(port) + "/", 2000));
        EXPECT_TRUE(platform::port_listeners(port).listeners.empty()) << "a hold is not a listener";
    }
    // Asking for a given port returns that same number on success, so equality means the bind
    // worked; 0 would mean the address is still held.
    EXPECT_EQ(bind_once(family, port), port) << "released with the hold";
}

// The lambda ends the test names in IPv4 and IPv6 where gtest would otherwise put the indexes 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Families, PortHoldFamilies, ::testing::Values(AddressFamily::IPv4, AddressFamily::IPv6),
                         [](const auto& info) { return info.param == AddressFamily::IPv4 ? "IPv4" : "IPv6"; });

}  // namespace
}  // namespace orvanta::wintest
