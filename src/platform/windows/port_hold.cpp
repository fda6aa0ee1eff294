// SPDX-License-Identifier: MIT
// Windows: a bound, never listening socket that keeps a loopback address from other programs.
// Winsock 2 before windows.h, which could bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "platform/platform.hpp"
#include "platform/port_hold.hpp"

namespace orvanta::platform {

namespace {
HoldAttempt socket_error() {
    const int error = ::WSAGetLastError();
    // WSAEACCES: a socket bound with SO_EXCLUSIVEADDRUSE holds it.
    return {std::nullopt, error == WSAEADDRINUSE || error == WSAEACCES, system_error_text(error)};
}
}  // namespace

void PortHold::release() {
    if (socket_ == kNone) return;
    ::closesocket(static_cast<SOCKET>(socket_));
    ::WSACleanup();  // the hold's own start of Winsock
    socket_ = kNone;
}

// SO_EXCLUSIVEADDRUSE: without it, a program setting SO_REUSEADDR could bind the same address.
HoldAttempt hold_loopback_port(AddressFamily family, std::uint16_t port) {
    WSADATA data{};
    if (const int failed = ::WSAStartup(MAKEWORD(2, 2), &data); failed != 0) {
        return {std::nullopt, false, system_error_text(failed)};
    }
    const int domain = family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
    const SOCKET socket = ::WSASocketW(domain, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        HoldAttempt failed = socket_error();
        ::WSACleanup();
        return failed;
    }
    PortHold hold(static_cast<std::intptr_t>(socket));
    BOOL yes = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    int bound = SOCKET_ERROR;
    if (family == AddressFamily::IPv4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        DWORD only = 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = ::htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound == SOCKET_ERROR) return socket_error();
    return {std::move(hold), false, {}};
}

}  // namespace orvanta::platform
