// SPDX-License-Identifier: MIT
// SHA-256 (FIPS 180-4) and base64, enough to write a Content-Security-Policy hash source.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta::pagegen {

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace orvanta::pagegen
