// SPDX-License-Identifier: MIT
// Bytes cross the bridge as standard base64 text (RFC 4648, with padding): a third of the size
// of the text of a JSON array of numbers, and decoded in the page with atob.
#include "shell/base64.hpp"

#include <array>
#include <cstdint>

namespace orvanta::shell {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Sized once and filled in place: a file's bytes (tens of megabytes) cross the bridge this way.
    out.resize(bytes.size() / 3 * 4);
    char* next = out.data();
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        next[0] = kAlphabet[n >> 18 & 63];
        next[1] = kAlphabet[n >> 12 & 63];
        next[2] = kAlphabet[n >> 6 & 63];
        next[3] = kAlphabet[n & 63];
        next += 4;
    }
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[static_cast<std::size_t>(k)] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            v[static_cast<std::size_t>(k)] = sextet(c);
            if (v[static_cast<std::size_t>(k)] < 0) return std::nullopt;
        }
        const unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                                (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        bytes.push_back(static_cast<char>((triple >> 16) & 0xFF));
        if (padding < 2) bytes.push_back(static_cast<char>((triple >> 8) & 0xFF));
        if (padding < 1) bytes.push_back(static_cast<char>(triple & 0xFF));
    }
    return bytes;
}

}  // namespace orvanta::shell
