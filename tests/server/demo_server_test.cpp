// SPDX-License-Identifier: MIT
// The demo analysis server as the shell uses it: health, pages, stop request, and its refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "child.hpp"
#include "platform/platform.hpp"

namespace {

using namespace std::chrono_literals;
using orvanta::testing::read_text;
using orvanta::testing::start_child;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_child;
using orvanta::testing::wait_until;

// Distinctive enough that finding it in the server's output can only mean that the token was
// printed.
constexpr const char* kToken = "demo-test-token-0123456789abcdefghijklmnopq";

TEST(DemoServer, RefusesToStartWithoutTheSecurityToken) {
    TempFolder folder;
    auto run = start_child(DEMO_SERVER, {}, {{"ORVANTA_SECURITY_TOKEN", ""}}, folder.path());
    // Status 2 stands for the missing token; a port in use ends with 3, so the two failures can be
    // told apart.
    EXPECT_EQ(wait_child(run, 10s), 2);
    EXPECT_NE(read_text(run.stderr_path).find("ORVANTA_SECURITY_TOKEN is not set"), std::string::npos);
}

// One server answers all the requests in turn. The stop request has to come last, since it ends
// the process the others need.
TEST(DemoServer, AnswersHealthServesItsPagesAndStopsWhenAsked) {
    TempFolder folder;
    auto run = start_child(DEMO_SERVER, {}, {{"ORVANTA_SECURITY_TOKEN", kToken}}, folder.path());
    // The server needs time before it listens, so its health is polled. Fatal, because each later
    // check needs an answering server.
    ASSERT_TRUE(wait_until(
        [] { return orvanta::platform::http_get_status("http://localhost:8001/health", 1000) == 200; }, 10s))
        << read_text(run.stderr_path);
    // Both loopback addresses: one left free could be taken by another program.
    for (const char* address : {"http://127.0.0.1:8001/health", "http://[::1]:8001/health"}) {
        EXPECT_EQ(orvanta::platform::http_get_status(address, 2000), 200) << address;
    }

    httplib::Client client("127.0.0.1", 8001);
    const auto root = client.Get("/");
    // A request without any response gives an empty result, which must not be dereferenced; hence
    // ASSERT here and after each further Get.
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    // The page has to load the very script that is fetched next.
    EXPECT_NE(root->body.find("<script src=\"/static/app.js\">"), std::string::npos);
    const auto script = client.Get("/static/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    // The script is searched as text, not run. The names in single quotes match only as complete
    // string literals, so a longer command name containing one would not do.
    for (const char* name :
         {"window.menuHandlers", "window.projectMenu", "window.standardsMenuHandlers",
          "window.dataMenuHandlers", "window.userMenuHandlers", "window.showPreferencesModal",
          "window.showNotification", "'read_text_file'", "'write_text_file'", "'get_app_language'",
          "'set_app_language'", "'relaunch_app'"}) {
        EXPECT_NE(script->body.find(name), std::string::npos) << name;
    }
    const auto advanced = client.Get("/advanced_analysis");
    ASSERT_TRUE(advanced);
    EXPECT_EQ(advanced->status, 200);
    EXPECT_NE(advanced->body.find("href=\"/\""), std::string::npos) << "a way back";

    const auto csv = client.Get("/api/csv-template");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"modele_import.csv\"");
    // rfind from position 0 can match only at the start: 0 means that the body begins with this
    // text. The "\r\n" at its end makes it the complete first line, with no further column.
    EXPECT_EQ(csv->body.rfind("sample_id,element,isotope_ratio,uncertainty,latitude,longitude\r\n", 0), 0u);
    EXPECT_NE(script->body.find("'/api/csv-template'"), std::string::npos) << "the menu entry downloads it";

    orvanta::platform::http_post_empty("http://localhost:8001/api/shutdown", 2000);
    // The result of the stop request is not looked at above; this exit with status 0 is the
    // evidence that it worked.
    EXPECT_EQ(wait_child(run, 10s), 0);
    // Searched after the server has ended, so both files hold everything it wrote, including what
    // it says while stopping.
    EXPECT_EQ((read_text(run.stdout_path) + read_text(run.stderr_path)).find(kToken), std::string::npos);
}

// The status of a stop request sent to `address` (127.0.0.1 or ::1) by a child process running as
// `uid`, or -1 when no answer came.
int stop_request_status_as(uid_t uid, const char* address) {
    int answer[2];
    if (::pipe(answer) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // The group goes first: once the user is no longer root, setgid to another group would be
        // refused. The uid's number serves as the gid too. Failures leave by _exit, so that the
        // test program's own exit handlers and buffered output do not run a second time in the
        // child.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const bool ipv6 = std::string(address) == "::1";
        // Large and aligned enough for either address family; `size` records which structure was
        // really filled in, as connect needs it.
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (ipv6) {
            auto& peer = reinterpret_cast<sockaddr_in6&>(storage);
            peer.sin6_family = AF_INET6;
            peer.sin6_port = htons(8001);
            ::inet_pton(AF_INET6, address, &peer.sin6_addr);
            size = sizeof peer;
        } else {
            auto& peer = reinterpret_cast<sockaddr_in&>(storage);
            peer.sin_family = AF_INET;
            peer.sin_port = htons(8001);
            ::inet_pton(AF_INET, address, &peer.sin_addr);
            size = sizeof peer;
        }
        const int connection = ::socket(storage.ss_family, SOCK_STREAM, 0);
        if (::connect(connection, reinterpret_cast<sockaddr*>(&storage), size) != 0) ::_exit(4);
        // The shell's own request: a POST with no body.
        const std::string request =
            "POST /api/shutdown HTTP/1.1\r\nHost: localhost:8001\r\nContent-Length: 0\r\nConnection: "
            "close\r\n\r\n";
        if (::write(connection, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            ::_exit(5);
        char head[64] = {};
        // At most 63 bytes are read, ample for the status line, which is all the parent looks at.
        const ssize_t got = ::read(connection, head, sizeof head - 1);
        if (got > 0 && ::write(answer[1], head, static_cast<std::size_t>(got)) != got) ::_exit(6);
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string head;
    char buffer[64];
    ssize_t got = 0;
    // The read ends with 0 only when no write end is left open, which is why the parent closed its
    // own copy first. A child that failed sends nothing, so `head` stays empty and the result is
    // -1.
    while ((got = ::read(answer[0], buffer, sizeof buffer)) > 0)
        head.append(buffer, static_cast<std::size_t>(got));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // "HTTP/1.1 403 Forbidden"
    if (head.size() < 12 || head.rfind("HTTP/1.", 0) != 0) return -1;
    // "HTTP/1.1 " fills positions 0 to 8, so the status is the three characters from 9: "403"
    // becomes 403. The check for 12 characters above guarantees that they are there.
    return std::stoi(head.substr(9, 3));
}

class DemoServerStopRequest : public ::testing::TestWithParam<const char*> {};

// Every local user can reach the loopback port, and the request carries no secret: the server
// stops only for a connection of its own user, and tells another user 403 and why it refused.
TEST_P(DemoServerStopRequest, FromAnotherUserIsRefusedAndFromItsOwnUserStopsIt) {
    // Without root the child's change of user would fail, so the test is skipped rather than
    // reported as broken.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can send the request as another user";
    const char* address = GetParam();
    TempFolder folder;
    auto run = start_child(DEMO_SERVER, {}, {{"ORVANTA_SECURITY_TOKEN", kToken}}, folder.path());
    ASSERT_TRUE(wait_until(
        [] { return orvanta::platform::http_get_status("http://localhost:8001/health", 1000) == 200; }, 10s))
        << read_text(run.stderr_path);

    constexpr uid_t kNobody = 65534;
    // The port and the request are the same as for the accepted one below; only the user differs.
    EXPECT_EQ(stop_request_status_as(kNobody, address), 403);
    EXPECT_NE(read_text(run.stderr_path).find("stop request refused: it comes from another user (uid 65534)"),
              std::string::npos)
        << read_text(run.stderr_path);
    // A refusal must leave the server working: it still answers, and its process is alive.
    EXPECT_EQ(orvanta::platform::http_get_status("http://localhost:8001/health", 2000), 200)
        << "still serving";
    EXPECT_TRUE(orvanta::testing::child_alive(run));

    // The same request from the test's own user gets 200 and ends the server, which shows that the
    // 403 was due to the user and not to the form of the request.
    EXPECT_EQ(stop_request_status_as(::geteuid(), address), 200);
    EXPECT_EQ(wait_child(run, 10s), 0);
}

// Test names may hold only letters, digits and underscores, so the addresses themselves cannot
// serve as names.
INSTANTIATE_TEST_SUITE_P(Addresses, DemoServerStopRequest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.param) == "::1" ? "IPv6" : "IPv4"; });

class DemoServerPortInUse : public ::testing::TestWithParam<int> {};

// The test occupies port 8001 on one loopback address and leaves the other free; the server must
// still give up instead of serving on half of them.
TEST_P(DemoServerPortInUse, IsAClearFailure) {
    const int family = GetParam();
    const int holder = ::socket(family, SOCK_STREAM, 0);
    // Lets the bind succeed although closed connections from earlier tests may still linger on
    // port 8001.
    int yes = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (family == AF_INET) {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_port = htons(8001);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof address;
    } else {
        ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(8001);
        address.sin6_addr = in6addr_loopback;
        size = sizeof address;
    }
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&storage), size), 0) << "port 8001 is taken";
    // Listening matters: on Linux two sockets that both set SO_REUSEADDR can share an address as
    // long as neither listens.
    ASSERT_EQ(::listen(holder, 4), 0);

    TempFolder folder;
    auto run = start_child(DEMO_SERVER, {}, {{"ORVANTA_SECURITY_TOKEN", kToken}}, folder.path());
    // The server has to end by itself with status 3, and say why on standard error, while the port
    // is still held.
    EXPECT_EQ(wait_child(run, 10s), 3);
    EXPECT_NE(read_text(run.stderr_path).find("already in use"), std::string::npos)
        << read_text(run.stderr_path);
    ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(Families, DemoServerPortInUse, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

}  // namespace
