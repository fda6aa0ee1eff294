// SPDX-License-Identifier: MIT
#include "common/log_text.hpp"

#include <cstdio>

namespace orvanta::log {

namespace {

// Makes text fit to be shown on one log line. escape_controls walks the bytes and passes printable
// ASCII and well-formed UTF-8 through, with sequence_length judging what is well formed and
// hex_escape writing the replacements. The address functions cut an address into views with
// split_address and join only the parts to be shown. They escape the joined result last, so
// control characters in any of those parts are caught. A "blob:" prefix is peeled off by recursion
// before the split.
std::string hex_escape(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Read without a size check, so `text` must not be empty; the loop in escape_controls
    // guarantees that.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    // The size is tested before the second byte is read. A lead outside the ranges above, such as
    // a stray 0x80 or the overlong 0xC0, still has length 0.
    if (length == 0 || text.size() < length) return 0;
    // ED A0 80 would encode the surrogate U+D800: A0 lies above the limit 9F set for ED, so it is
    // refused.
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        if (lead < 0x20 || lead == 0x7F) {
            escaped += hex_escape("\\x%02x", lead);
            text.remove_prefix(1);
        } else if (lead < 0x80) {
            escaped += text.front();
            text.remove_prefix(1);
        } else if (const std::size_t length = sequence_length(text); length == 0) {
            // Only one byte is consumed, so a good character after a broken sequence survives: E2
            // 82 41 becomes \xe2\x82A.
            escaped += hex_escape("\\x%02x", lead);
            text.remove_prefix(1);
        } else {
            const auto second = static_cast<unsigned char>(text[1]);
            if (lead == 0xC2 && second < 0xA0) {  // U+0080 to U+009F
                escaped += hex_escape("\\u%04x", second);
            } else {
                escaped.append(text.substr(0, length));
            }
            text.remove_prefix(length);
        }
    }
    return escaped;
}

namespace {

// The parts of an address the logs and titles show; `hierarchical` when it has "//" and a host.
struct ShownAddress {
    // The views point into the address given to split_address, so that text must outlive this
    // struct.
    std::string_view scheme;
    bool hierarchical = false;
    std::string_view authority;  // host and port, without user name or password
    std::string_view path;       // up to a query or fragment (a ',' too, without a host)
};

ShownAddress split_address(std::string_view address) {
    ShownAddress shown;
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) {
        shown.path = address.substr(0, address.find_first_of("?#"));
        return shown;
    }
    shown.scheme = address.substr(0, colon);
    std::string_view rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        // "data:text/plain,hi" keeps "text/plain" as its path.
        shown.path = rest.substr(0, rest.find_first_of("?#,"));
        return shown;
    }
    shown.hierarchical = true;
    rest.remove_prefix(2);
    // Cut before the host is looked for, so that a '/' or '@' inside the query is not taken for
    // part of the address.
    rest = rest.substr(0, rest.find_first_of("?#"));
    shown.authority = rest.substr(0, rest.find('/'));
    shown.path = rest.substr(shown.authority.size());
    // This must follow the path, whose start is computed from the untrimmed authority. The last
    // '@' counts: "u:p@q@host" leaves "host".
    if (const std::size_t at = shown.authority.rfind('@'); at != std::string_view::npos)
        shown.authority.remove_prefix(at + 1);
    return shown;
}

constexpr std::string_view kBlob = "blob:";

}  // namespace

std::string address_for_log(std::string_view address, std::string_view keyed_scheme) {
    if (address.substr(0, kBlob.size()) == kBlob)
        return std::string(kBlob) + address_for_log(address.substr(kBlob.size()), keyed_scheme);
    ShownAddress parts = split_address(address);
    if (!keyed_scheme.empty() && parts.scheme == keyed_scheme && parts.hierarchical && !parts.path.empty()) {
        // Searching from 1 skips the leading '/': "/KEY/a.html" becomes "/a.html", and "/KEY"
        // alone becomes "/".
        const std::size_t next = parts.path.find('/', 1);
        parts.path = next == std::string_view::npos ? std::string_view("/") : parts.path.substr(next);
    }
    std::string shown(parts.scheme);
    if (!parts.scheme.empty()) shown += parts.hierarchical ? "://" : ":";
    shown += parts.authority;
    shown += parts.path;
    return escape_controls(shown);
}

std::string address_origin(std::string_view address) {
    // Unlike address_for_log, the "blob:" prefix itself is not shown.
    if (address.substr(0, kBlob.size()) == kBlob) return address_origin(address.substr(kBlob.size()));
    const ShownAddress parts = split_address(address);
    std::string shown(parts.scheme);
    shown += parts.hierarchical ? "://" : ":";
    shown += parts.authority;
    return escape_controls(shown);
}

}  // namespace orvanta::log
