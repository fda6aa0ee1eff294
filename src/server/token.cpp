// SPDX-License-Identifier: MIT
#include "server/token.hpp"

#include <array>
#include <cstdint>

#include "platform/platform.hpp"

namespace orvanta::server {

static_assert(kTokenAlphabet.size() == 64, "six random bits pick one character");

Result<std::string> make_security_token() {
    std::array<std::uint8_t, kTokenLength> bytes{};
    if (auto filled = platform::secure_random(bytes); !filled) return Error{filled.error()};
    std::string token;
    token.reserve(kTokenLength);
    // A uniform byte's low six bits are uniform over 0..63: no rejection needed.
    for (const std::uint8_t byte : bytes) token.push_back(kTokenAlphabet[byte & 63u]);
    return token;
}

}  // namespace orvanta::server
