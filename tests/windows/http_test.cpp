// SPDX-License-Identifier: MIT
// The WinHTTP client against a real loopback server.
#include <gtest/gtest.h>

#include "support.hpp"

namespace orvanta::wintest {
namespace {

// The numeric address keeps name resolution out of the tests, and the port comes from the running
// server. The path must begin with a slash.
std::string url(const LoopbackServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

TEST(WindowsHttp, GetReturnsTheStatusAsItComes) {
    // Error statuses are answers too: 404 or 503 comes back as a value, and an empty optional is
    // kept for no answer at all.
    for (const int status : {200, 204, 404, 500, 503}) {
        LoopbackServer server(response_with_status(status));
        EXPECT_EQ(platform::http_get_status(url(server, "/health"), 2000), std::optional<int>(status));
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with("GET /health HTTP/1.1\r\n")) << requests[0];
    }
}

TEST(WindowsHttp, RedirectsAreNotFollowed) {
    // WinHTTP follows redirects by default, so the client has to turn that off. A followed one
    // would add a second request.
    LoopbackServer server(response_with_status(302, "Location: /elsewhere\r\n"));
    EXPECT_EQ(platform::http_get_status(url(server, "/health"), 2000), std::optional<int>(302));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WindowsHttp, LocalhostReachesTheLoopbackServer) {
    LoopbackServer server(response_with_status(200));
    EXPECT_EQ(platform::http_get_status("http://localhost:" + std::to_string(server.port()) + "/health", 5000),
              std::optional<int>(200));
}

TEST(WindowsHttp, PostSendsAnEmptyBody) {
    LoopbackServer server(response_with_status(200));
    // The call's outcome is not looked at; the request recorded by the server is the evidence.
    platform::http_post_empty(url(server, "/api/shutdown"), 2000);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST /api/shutdown HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("Content-Length: 0\r\n"), std::string::npos) << requests[0];
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n")) << "no body follows the head";
}

TEST(WindowsHttp, NoServerMeansNoStatus) {
    unsigned short port = 0;
    {
        // The inner scope destroys the server, leaving a port number on which nothing should be
        // listening.
        LoopbackServer closed(response_with_status(200));
        port = closed.port();
    }
    EXPECT_EQ(platform::http_get_status("http://127.0.0.1:" + std::to_string(port) + "/health", 2000), std::nullopt);
    platform::http_post_empty("http://127.0.0.1:" + std::to_string(port) + "/api/shutdown", 2000);
}

TEST(WindowsHttp, ASilentServerTimesOut) {
    LoopbackServer server("");
    EXPECT_EQ(platform::http_get_status(url(server, "/health"), 300), std::nullopt);
    platform::http_post_empty(url(server, "/api/shutdown"), 300);
}

TEST(WindowsHttp, MalformedAddressesGiveNoStatus) {
    // The last address is well formed, but its scheme is not HTTP.
    for (const char* address : {"", "not a url", "ftp://127.0.0.1/health"})
        EXPECT_EQ(platform::http_get_status(address, 500), std::nullopt) << address;
}

}  // namespace
}  // namespace orvanta::wintest
