// SPDX-License-Identifier: MIT
// The security token handed to the analysis server through its environment, and only there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvanta::server {

// The URL-safe Base64 alphabet of RFC 4648, in its standard order. The token is not Base64 of
// anything: each character is drawn on its own.
inline constexpr std::string_view kTokenAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
inline constexpr std::size_t kTokenLength = 43;

// A fresh token of kTokenLength characters, each at an index drawn uniformly from the OS's
// secure random source. Error: the random source's failure text.
Result<std::string> make_security_token();

}  // namespace orvanta::server
