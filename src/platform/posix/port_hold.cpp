// SPDX-License-Identifier: MIT
// POSIX: a bound, never listening socket that keeps a loopback address from other programs.
#include "platform/port_hold.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.hpp"

namespace orvanta::platform {

void PortHold::release() {
    if (socket_ != kNone) ::close(static_cast<int>(socket_));
    socket_ = kNone;
}

// No SO_REUSEADDR or SO_REUSEPORT: with either, another socket setting the same could share it.
HoldAttempt hold_loopback_port(AddressFamily family, std::uint16_t port) {
    const int domain = family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
    const int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {std::nullopt, false, system_error_text(last_error_code())};
    PortHold hold(fd);
    int bound = -1;
    if (family == AddressFamily::IPv4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        int yes = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        const int error = last_error_code();
        return {std::nullopt, error == EADDRINUSE, system_error_text(error)};
    }
    return {std::move(hold), false, {}};
}

}  // namespace orvanta::platform
