// SPDX-License-Identifier: MIT
#include "common/utf8_prefix.hpp"

namespace orvanta {

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Back over continuation bytes to the start of the sequence the cut falls in; that sequence
    // is kept only when it ends exactly at the cut.
    std::size_t start = end;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    if (start < end && (lead & 0xC0) == 0xC0) end = start;  // text[end] continues that sequence
    return text.substr(0, end);
}

}  // namespace orvanta
