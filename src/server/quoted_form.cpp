// SPDX-License-Identifier: MIT
#include "server/quoted_form.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/platform.hpp"

namespace orvanta::server {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

constexpr CodePointRange kEscapedRanges[] = {
#include "server/escape_table.inc"
};

bool must_escape(char32_t code_point) {
    const auto after =
        std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), code_point,
                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(kEscapedRanges) && code_point <= std::prev(after)->last;
}

// One decoded character: its code point and how many bytes it took, or length 0 for a byte that
// starts no valid sequence. Surrogates encoded like other characters (as Windows file names
// converted from unpaired UTF-16 can be) are accepted, so they can be shown as \u{d8xx}.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
};

Decoded decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0u) == 0x80u; };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07u, minimum = 0x10000;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(i)) return {};
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    if (code_point < minimum || code_point > 0x10FFFF) return {};
    return {code_point, length};
}

// The characters with an escape of their own.
const char* short_escape(char32_t code_point) {
    struct ShortEscape {
        char32_t code_point;
        const char* escape;
    };
    static constexpr ShortEscape kShortEscapes[] = {
        {U'\\', "\\\\"}, {U'"', "\\\""}, {U'\t', "\\t"}, {U'\r', "\\r"}, {U'\n', "\\n"}, {U'\0', "\\0"},
    };
    for (const auto& entry : kShortEscapes) {
        if (entry.code_point == code_point) return entry.escape;
    }
    return nullptr;
}

void append_hex(std::string& out, std::uint32_t value) {
    constexpr char digits[] = "0123456789abcdef";
    char buffer[8];
    int count = 0;
    do {
        buffer[count++] = digits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    while (count > 0) out.push_back(buffer[--count]);
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto unit = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    const auto cp = static_cast<std::uint32_t>(code_point);
    if (cp < 0x80) {
        unit(cp);
    } else if (cp < 0x800) {
        unit(0xC0u | (cp >> 6)), unit(0x80u | (cp & 0x3Fu));
    } else if (cp < 0x10000) {
        unit(0xE0u | (cp >> 12)), unit(0x80u | ((cp >> 6) & 0x3Fu)), unit(0x80u | (cp & 0x3Fu));
    } else {
        unit(0xF0u | (cp >> 18)), unit(0x80u | ((cp >> 12) & 0x3Fu)), unit(0x80u | ((cp >> 6) & 0x3Fu));
        unit(0x80u | (cp & 0x3Fu));
    }
}

// One character in its quoted form; `plain` is how it is written when it needs no escape.
void append_quoted(std::string& out, char32_t code_point, std::string_view plain) {
    if (const char* escape = short_escape(code_point)) {
        out += escape;
    } else if (must_escape(code_point)) {
        out += "\\u{";
        append_hex(out, static_cast<std::uint32_t>(code_point));
        out += "}";
    } else {
        out.append(plain);
    }
}

// UTF-16 text, as Windows keeps paths: a surrogate without its partner stays a code unit of its
// own and is shown escaped.
template <class Unit>
std::string quoted_utf16(std::basic_string_view<Unit> text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code_point = static_cast<char16_t>(text[i]);
        if (code_point >= 0xD800 && code_point <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        std::string plain;
        append_utf8(plain, code_point);
        append_quoted(out, code_point, plain);
    }
    out += "\"";
    return out;
}

}  // namespace

std::string quoted_form(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const Decoded decoded = decode(text);
        if (decoded.length == 0) {
            out += "\\x";
            const auto value = static_cast<std::uint8_t>(text.front());
            if (value < 0x10) out.push_back('0');
            append_hex(out, value);
            text.remove_prefix(1);
            continue;
        }
        append_quoted(out, decoded.code_point, text.substr(0, decoded.length));
        text.remove_prefix(decoded.length);
    }
    out += "\"";
    return out;
}

std::string quoted_path(const std::filesystem::path& path) {
    // Where paths are UTF-16 (Windows) they are read as such, so that an unpaired surrogate in a
    // file name is shown rather than lost in a conversion to UTF-8.
    using Unit = std::filesystem::path::value_type;
    if constexpr (sizeof(Unit) == 2) {
        return quoted_utf16(std::basic_string_view<Unit>(path.native()));
    } else {
        return quoted_form(platform::path_to_utf8(path));
    }
}

std::string quoted_form(std::u16string_view text) { return quoted_utf16(text); }

}  // namespace orvanta::server
