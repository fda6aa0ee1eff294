// SPDX-License-Identifier: MIT
// Random texts from the OS's secure source, the same on every OS.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace orvanta::platform {

Result<std::string> random_hex(std::size_t byte_count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::vector<std::uint8_t> bytes(byte_count);
    if (auto filled = secure_random(bytes); !filled) return Error{filled.error()};
    std::string hex;
    hex.reserve(2 * byte_count);
    for (const std::uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

}  // namespace orvanta::platform
