// SPDX-License-Identifier: MIT
// A loopback address and port kept from every other program: a socket bound there without any
// address reuse and never listening, so another bind fails and a connection is refused at once.
// One implementation per OS, chosen in CMake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/port_owner.hpp"

namespace orvanta::platform {

// Movable, not copyable; the address is free again once the hold is destroyed.
class PortHold {
public:
    PortHold() = default;
    explicit PortHold(std::intptr_t socket) : socket_(socket) {}
    PortHold(PortHold&& other) noexcept : socket_(other.socket_) { other.socket_ = kNone; }
    PortHold& operator=(PortHold&& other) noexcept {
        if (this != &other) {
            release();
            socket_ = other.socket_;
            other.socket_ = kNone;
        }
        return *this;
    }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    ~PortHold() { release(); }

    bool held() const { return socket_ != kNone; }

private:
    static constexpr std::intptr_t kNone = -1;
    void release();
    std::intptr_t socket_ = kNone;
};

struct HoldAttempt {
    std::optional<PortHold> hold;  // the address, when it was taken
    bool in_use = false;           // not taken because a socket is bound there already
    std::string error;             // not taken: system_error_text of the failure
};

// Binds 127.0.0.1:`port` or [::1]:`port` (IPv6 only, not the mapped IPv4 addresses). Not taken:
// the address in use (by a socket, or by connections closed there a moment ago: see
// connections_at), or not there at all (no IPv6 on this machine).
HoldAttempt hold_loopback_port(AddressFamily family, std::uint16_t port);

}  // namespace orvanta::platform
