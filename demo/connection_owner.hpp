// SPDX-License-Identifier: MIT
// Who opened a loopback connection: the user that owns the peer's socket, as the kernel's socket
// table lists it. The stop request carries no secret, so this is what tells the user's own shell
// from another local user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace orvanta::demo {

// One end of a TCP connection, as the HTTP library reports it (numeric address, port).
struct Endpoint {
    std::string address;
    int port = -1;
};

// The owner of the socket at `peer` connected to `here`, looked up in /proc/net/tcp and tcp6 (the
// peer's socket is the entry whose local end is `peer` and whose remote end is `here`). Nothing
// when the addresses cannot be read or no such socket is listed (the peer is already gone).
std::optional<uid_t> connection_owner(const Endpoint& peer, const Endpoint& here);

}  // namespace orvanta::demo
