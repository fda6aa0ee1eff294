// SPDX-License-Identifier: MIT
#include "connection_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvanta::demo {

namespace {

// An address as the bytes of its in_addr or in6_addr.
struct RawAddress {
    std::array<unsigned char, 16> bytes{};
    std::size_t size = 0;
    bool operator==(const RawAddress&) const = default;
};

std::optional<RawAddress> parse_address(const std::string& text, int family) {
    RawAddress raw;
    raw.size = family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr);
    if (::inet_pton(family, text.c_str(), raw.bytes.data()) != 1) return std::nullopt;
    return raw;
}

// The kernel prints an address as 32-bit words in host order ("%08X" of each word of the raw
// address) and the port in hexadecimal: "0100007F:1F41". Reading each word back as a host-order
// number and copying it out gives the address's bytes on any machine.
std::optional<std::pair<RawAddress, int>> parse_table_endpoint(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32)) return std::nullopt;
    RawAddress raw;
    raw.size = colon / 2;
    for (std::size_t word = 0; word * 8 < colon; ++word) {
        char* end = nullptr;
        const std::string digits = text.substr(word * 8, 8);
        const auto value = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), &end, 16));
        if (*end != '\0') return std::nullopt;
        std::memcpy(raw.bytes.data() + word * 4, &value, sizeof value);
    }
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 16);
    if (*end != '\0') return std::nullopt;
    return std::pair{raw, static_cast<int>(port)};
}

std::optional<uid_t> owner_in_table(const char* table, const RawAddress& peer, int peer_port,
                                    const RawAddress& here, int here_port) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        uid_t uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        const auto local_end = parse_table_endpoint(local);
        const auto remote_end = parse_table_endpoint(remote);
        if (!local_end || !remote_end) continue;
        if (local_end->first == peer && local_end->second == peer_port && remote_end->first == here &&
            remote_end->second == here_port) {
            return uid;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<uid_t> connection_owner(const Endpoint& peer, const Endpoint& here) {
    for (const auto& [family, table] :
         {std::pair{AF_INET, "/proc/net/tcp"}, std::pair{AF_INET6, "/proc/net/tcp6"}}) {
        const auto peer_address = parse_address(peer.address, family);
        const auto here_address = parse_address(here.address, family);
        if (!peer_address || !here_address) continue;
        return owner_in_table(table, *peer_address, peer.port, *here_address, here.port);
    }
    return std::nullopt;
}

}  // namespace orvanta::demo
