// SPDX-License-Identifier: MIT
// The two HTTP calls against real loopback servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "loopback.hpp"
#include "platform/platform.hpp"

namespace {

namespace platform = orvanta::platform;
using orvanta::testing::LoopbackServer;

TEST(HttpGetStatus, GivesTheStatusOfAnyResponse) {
    for (const int status : {200, 204, 404, 503}) {
        LoopbackServer server({status});
        // A 404 or a 503 comes back as a value like any other; judging it is left to the caller.
        EXPECT_EQ(platform::http_get_status(server.url("/health"), 2000), std::optional<int>(status));
        EXPECT_EQ(server.health_requests(), 1u);
    }
}

// Covers a refused connection and a server that stays silent past the 300 ms limit; both give an
// empty optional.
TEST(HttpGetStatus, NoResponseGivesNothing) {
    EXPECT_EQ(platform::http_get_status(orvanta::testing::refused_url("/health"), 2000), std::nullopt);
    orvanta::testing::SilentServer silent;
    EXPECT_EQ(platform::http_get_status(silent.url("/health"), 300), std::nullopt);
}

TEST(HttpGetStatus, AProxyFromTheEnvironmentIsNotUsedForTheLoopbackServer) {
    LoopbackServer server({200});
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    // The result is checked after the variables are removed. Had the proxy been used, the request
    // would have gone to port 9 and not to `server`.
    const auto status = platform::http_get_status(server.url("/health"), 2000);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(status, std::optional<int>(200));
}

TEST(HttpPostEmpty, SendsOneRequestWithoutABody) {
    LoopbackServer server({200});
    platform::http_post_empty(server.url("/api/shutdown"), 2000);
    // One empty string means one request with an empty body; no request would give an empty list.
    EXPECT_EQ(server.shutdown_bodies(), std::vector<std::string>{""});
    platform::http_post_empty(orvanta::testing::refused_url("/api/shutdown"), 2000);  // ignored
}

}  // namespace
