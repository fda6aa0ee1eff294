// SPDX-License-Identifier: MIT
// The WinHTTP client against a real loopback server (plain Winsock, one connection at a time).
// Winsock 2 before anything that may bring in windows.h and with it the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support.hpp"

namespace orvanta::wintest {
namespace {

class WinsockSession {
public:
    WinsockSession() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() { ::WSACleanup(); }
};

// Listens on 127.0.0.1 on a free port. Each connection's request head is recorded and answered
// with `response`; with an empty `response` the connection is held open without an answer
// until the server goes away.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string response) : response_(std::move(response)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        int length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stopping_ = true;
        ::closesocket(listener_);  // ends accept()
        thread_.join();
    }

    unsigned short port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            const SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            if (response_.empty()) {
                while (!stopping_) ::Sleep(20);
            } else {
                ::send(client, response_.data(), static_cast<int>(response_.size()), 0);
                ::shutdown(client, SD_SEND);
            }
            ::closesocket(client);
        }
    }

    WinsockSession winsock_;
    std::string response_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string response_with_status(int status, const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: 2\r\nConnection: close\r\n" +
           extra_headers + "\r\nok";
}

std::string url(const LoopbackServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

TEST(WindowsHttp, GetReturnsTheStatusAsItComes) {
    for (const int status : {200, 204, 404, 500, 503}) {
        LoopbackServer server(response_with_status(status));
        EXPECT_EQ(platform::http_get_status(url(server, "/health"), 2000), std::optional<int>(status));
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with("GET /health HTTP/1.1\r\n")) << requests[0];
    }
}

TEST(WindowsHttp, RedirectsAreNotFollowed) {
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
    for (const char* address : {"", "not a url", "ftp://127.0.0.1/health"})
        EXPECT_EQ(platform::http_get_status(address, 500), std::nullopt) << address;
}

}  // namespace
}  // namespace orvanta::wintest
