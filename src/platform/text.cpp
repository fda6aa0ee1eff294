// SPDX-License-Identifier: MIT
// Text, the same on every OS: well-formed UTF-8 and files read as text, checked here once for
// every layer above.
#include "platform/platform.hpp"

#include <cstddef>

namespace orvanta::platform {

namespace {

// Allowed range of the second byte for each lead byte (Unicode's table 3-7); later bytes are
// always 80..BF. Zero length marks a byte that cannot start a sequence.
struct LeadByte {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

LeadByte classify(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};  // no overlong three-byte forms
    if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};  // no overlong four-byte forms
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 0, 0};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const LeadByte lead = classify(byte(i));
        if (lead.length == 0 || i + lead.length > text.size()) return false;
        if (lead.length > 1) {
            if (byte(i + 1) < lead.second_low || byte(i + 1) > lead.second_high) return false;
            for (std::size_t k = 2; k < lead.length; ++k) {
                if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
            }
        }
        i += lead.length;
    }
    return true;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return bytes;
    if (!is_valid_utf8(bytes.value())) return Error{std::string(kNotUtf8)};
    return bytes;
}

}  // namespace orvanta::platform
