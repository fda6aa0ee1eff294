// SPDX-License-Identifier: MIT
#include "shell/page_address.hpp"

#include <cctype>
#include <optional>

namespace orvanta::shell {

namespace {

// The character functions are undefined for negative values, which a plain char above 127 can
// have, hence the cast.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Only for a character that is_hex accepts: 'F' is lowered to 'f' and gives 15.
int hex_value(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : lower(c) - 'a' + 10; }

// RFC 3986: a letter, then letters, digits, '+', '-' and '.'.
bool is_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Both digits must lie inside the text: "%4" fails the length test before anything past its end is
// read.
bool escape_at(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]);
}

bool escapes_well_formed(std::string_view text) {
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
        if (!escape_at(text, i)) return false;
    }
    return true;
}

// A broken escape stays as written (such a host makes the address not valid).
std::string decoded_lower(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One pass, lowered after decoding: "%41" gives "a", while "%2541" gives "%41" and is not
        // decoded again.
        if (text[i] == '%' && escape_at(text, i)) {
            out += lower(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out += lower(text[i]);
        }
    }
    return out;
}

// Digits only, at most 65535; an empty port is no port.
std::optional<int> read_port(std::string_view text) {
    int port = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        port = port * 10 + (c - '0');
        // Tested after each digit, so a long run of digits is refused before the int can overflow.
        if (port > 65535) return std::nullopt;
    }
    // -1 stands for no port, so "host" and "host:" read alike; nullopt is kept for text that is
    // not a port.
    return text.empty() ? -1 : port;
}

// Host and port from "host", "host:port" or "[v6]:port", the user name already removed.
bool read_host_and_port(std::string_view authority, ParsedAddress& parts) {
    std::string_view host = authority;
    std::string_view port;
    // Brackets are handled first because a v6 host has colons of its own: "[::1]:8080" gives host
    // "[::1]", brackets kept, and port 8080.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        if (!rest.empty()) port = rest.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        // Split at the first colon; a second one lands in the port text, where read_port refuses
        // it.
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    const std::optional<int> number = read_port(port);
    if (!number) return false;
    // Stored before the escapes are checked, so an address refused for its host still carries that
    // host.
    parts.host = decoded_lower(host);
    parts.port = *number;
    // The engine refuses such a host; nothing it shows has one.
    return escapes_well_formed(host);
}

}  // namespace

bool is_absolute_address(std::string_view page) { return page.find("://") != std::string_view::npos; }

std::string page_address(std::string_view page) {
    if (is_absolute_address(page)) return std::string(page);
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    // "index.html", "/index.html" and "//index.html" all end up as the same address under the
    // application's origin; an empty page gives its root.
    return std::string(kAppOrigin) + "/" + std::string(page);
}

ParsedAddress parse_address(std::string_view address) {
    ParsedAddress parts;
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || !is_scheme(address.substr(0, colon))) return parts;
    // Lowered so that "HTTPS:" and "https:" compare equal.
    for (char c : address.substr(0, colon)) parts.scheme += lower(c);
    std::string_view rest = address.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    // A lone '%' after the authority ("/#filter=50%") is kept as written, as the engine keeps it.
    bool valid = true;
    // An address without "//", such as "about:blank", skips this: it is valid, with "blank" as its
    // path.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/\\");
        std::string_view authority = rest.substr(0, end);
        // The last '@' counts, so "u@x@host" leaves "host".
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        const bool authority_read = read_host_and_port(authority, parts);
        valid = valid && authority_read;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    parts.path = std::string(rest);
    parts.valid = valid;
    return parts;
}

std::string origin_of(std::string_view address) {
    const ParsedAddress parts = parse_address(address);
    if (!parts.valid) return {};
    return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
}

}  // namespace orvanta::shell
