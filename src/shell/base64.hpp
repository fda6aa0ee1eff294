// SPDX-License-Identifier: MIT
// Standard base64 (RFC 4648, with padding): how bytes cross the page bridge (a third of the size
// of a JSON array of numbers, and decoded in the page with atob) and how a style nonce is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::shell {

std::string base64_encode(std::string_view bytes);
// The bytes, or nothing when the text is not base64 of that form (wrong length, a character
// outside the alphabet, data after padding).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvanta::shell
