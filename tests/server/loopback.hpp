// SPDX-License-Identifier: MIT
// Real loopback servers for the readiness and stop tests (Linux): an HTTP server on a free port
// whose health answers follow a script, and a socket that accepts connections but never answers.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

class LoopbackServer {
public:
    // `health` gives the status of each GET /health in turn; the last one repeats.
    // `port` 0: any free port.
    explicit LoopbackServer(std::vector<int> health, int port = 0) : health_(std::move(health)) {
        server_.Get("/health", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            const std::size_t index = std::min(health_requests_, health_.size() - 1);
            ++health_requests_;
            response.status = health_[index];
            if (response.status == 200) response.set_content("{\"status\":\"ok\"}", "application/json");
        });
        server_.Post("/api/shutdown", [this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(mutex_);
            shutdown_bodies_.push_back(request.body);
        });
        // Bound and listening from here on: requests queue until the thread serves them.
        port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                          : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing until the loop runs, and a stop sent before it would leave the
        // destructor joining a server that never ends: wait for the loop (bounded, for a failed bind).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (port_ > 0 && !server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::size_t health_requests() const {
        std::lock_guard lock(mutex_);
        return health_requests_;
    }
    std::vector<std::string> shutdown_bodies() const {
        std::lock_guard lock(mutex_);
        return shutdown_bodies_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<int> health_;
    std::size_t health_requests_ = 0;
    std::vector<std::string> shutdown_bodies_;
};

// A server that starts listening only when asked, on a port that was free a moment before: the
// shell's own server, which is not there yet when the launcher looks at the port before the start.
class LateServer {
public:
    explicit LateServer(std::vector<int> health) : health_(std::move(health)) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        port_ = ntohs(address.sin_port);
    }
    // Safe from any thread; later calls do nothing.
    void start() {
        std::lock_guard lock(mutex_);
        if (!server_) server_ = std::make_unique<LoopbackServer>(health_, port_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::vector<int> health_;
    int port_ = 0;
    std::mutex mutex_;
    std::unique_ptr<LoopbackServer> server_;
};

// A listening socket that never accepts: the kernel completes the connection, the request is
// sent, and no answer ever comes. port() is 0 when the socket could not be set up.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// An address where nothing listens: a port that was free a moment ago.
inline std::string refused_url(const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

}  // namespace orvanta::testing
