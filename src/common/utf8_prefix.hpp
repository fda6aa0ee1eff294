// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace orvanta {

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence: a name shortened to fit a limit stays whole characters. Bytes that are not UTF-8 count
// as characters of their own.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace orvanta
