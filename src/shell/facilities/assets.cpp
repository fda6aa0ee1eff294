// SPDX-License-Identifier: MIT
// Local files as page resources: the asset address of a path, and the answer to a request for it.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/platform.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {

namespace {

// Turns an absolute path into an asset address, and the path of a requested address back into a
// file path. asset_address() puts the key in front and percent-encodes the rest; asset_target()
// checks that key first, then decodes what follows, and returns either a path or a ready refusal.
// No state is kept between calls, so both sides must be given the same key.
struct ContentType {
    std::string_view extension;
    std::string_view type;
};

// Extensions are written in lower case with their dot, because content_type_of() lowers a file's
// extension before comparing; an entry with a capital would never match.
constexpr std::array kContentTypes = {
    ContentType{".png", "image/png"},
    ContentType{".jpg", "image/jpeg"},
    ContentType{".jpeg", "image/jpeg"},
    ContentType{".gif", "image/gif"},
    ContentType{".webp", "image/webp"},
    ContentType{".bmp", "image/bmp"},
    ContentType{".ico", "image/x-icon"},
    ContentType{".svg", "image/svg+xml"},
    ContentType{".avif", "image/avif"},
    ContentType{".tif", "image/tiff"},
    ContentType{".tiff", "image/tiff"},
    ContentType{".pdf", "application/pdf"},
    ContentType{".html", "text/html"},
    ContentType{".htm", "text/html"},
    ContentType{".xhtml", "application/xhtml+xml"},
    ContentType{".css", "text/css"},
    ContentType{".js", "text/javascript"},
    ContentType{".mjs", "text/javascript"},
    ContentType{".json", "application/json"},
    ContentType{".geojson", "application/geo+json"},
    ContentType{".txt", "text/plain"},
    ContentType{".csv", "text/csv"},
    ContentType{".xml", "application/xml"},
    ContentType{".wasm", "application/wasm"},
    ContentType{".mp3", "audio/mpeg"},
    ContentType{".wav", "audio/wav"},
    ContentType{".ogg", "audio/ogg"},
    ContentType{".mp4", "video/mp4"},
    ContentType{".webm", "video/webm"},
    ContentType{".woff", "font/woff"},
    ContentType{".woff2", "font/woff2"},
    ContentType{".ttf", "font/ttf"},
    ContentType{".otf", "font/otf"},
};

bool is_unreserved(unsigned char c) {
    // The parameter is unsigned because std::isalnum is undefined for the negative values a plain
    // char can hold above 0x7F.
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes. A NUL or a '/' given as an escape is refused: the first would cut the
// path short, the second would make one segment into two.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: for "%4", i + 2 equals the size 2 and the text is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // An escape gives a byte, not a character: "%C3%A9" becomes 0xC3 (12 * 16 + 3) and 0xA9,
        // which together are one UTF-8 letter.
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0' || c == '/') return std::nullopt;
        decoded.push_back(c);
        // Skips the two digits; the loop's own increment moves past the '%'.
        i += 2;
    }
    return decoded;
}

AssetResponse not_found() { return asset_error(404, "Not Found"); }

// Compares without stopping at the first difference, so the time taken tells nothing about how
// much of a guessed key was right.
bool same_key(std::string_view given, std::string_view key) {
    // The loop below indexes both texts by the key's length, so the sizes must be equal first.
    if (given.size() != key.size()) return false;
    unsigned char difference = 0;
    // Differing bits are gathered with OR, so a later match cannot clear an earlier mismatch.
    for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    return difference == 0;
}

}  // namespace

Result<std::string> make_asset_key() { return platform::random_hex(32); }

std::string asset_address(std::string_view absolute_path, std::string_view asset_key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
    if (!asset_key.empty()) address += "/" + std::string(asset_key);
    // A path without a leading slash would otherwise run into the host or the key; "C:/a" after
    // key "k" must give "/k/C%3A/a".
    if (absolute_path.empty() || absolute_path.front() != '/') address.push_back('/');
    for (char c : absolute_path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || is_unreserved(byte)) {
            address.push_back(c);
        } else {
            address.push_back('%');
            // The high four bits come first: a space, 0x20, is written "%20".
            address.push_back(kHex[byte >> 4]);
            address.push_back(kHex[byte & 0x0F]);
        }
    }
    return address;
}

std::map<std::string, std::string> asset_headers() {
    return {{"Content-Security-Policy", "sandbox"},
            {"X-Content-Type-Options", "nosniff"},
            {"Cache-Control", "no-store"},
            {"Referrer-Policy", "no-referrer"}};
}

AssetResponse asset_error(int status, std::string reason) {
    return AssetResponse{status, "text/plain; charset=utf-8", std::move(reason) + "\n", asset_headers()};
}

AssetTarget asset_target(std::string_view encoded_path, std::string_view asset_key) {
    if (!asset_key.empty()) {
        // "/<key>/<path>": the key is the whole first segment.
        const std::size_t end = encoded_path.size() > 1 ? encoded_path.find('/', 1) : std::string_view::npos;
        // With no second slash the given key is empty and cannot equal the non-empty key, so the
        // 403 returns before `end` is used as a length.
        const std::string_view given =
            end == std::string_view::npos ? std::string_view() : encoded_path.substr(1, end - 1);
        if (!same_key(given, asset_key))
            return {std::nullopt, asset_error(403, "Forbidden: no valid asset key")};
        // The slash stays, so the rest is still absolute: with key "k1", "/k1/a%20b" has its
        // second slash at 3 and leaves "/a%20b".
        encoded_path.remove_prefix(end);
    }
    auto decoded = percent_decode(encoded_path);
    // A bad escape, an empty rest and a path that does not start with '/' all get the same 404.
    if (!decoded || decoded->empty() || decoded->front() != '/') return {std::nullopt, not_found()};
    return {platform::path_from_utf8(*decoded), {}};
}

std::string content_type_of(const std::filesystem::path& path) {
    // Only the part from the last dot counts: "app.min.JS" gives ".JS", then ".js". A file named
    // just ".png" has no extension and gets the fallback type.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const ContentType& known : kContentTypes) {
        if (known.extension == extension) return std::string(known.type);
    }
    return "application/octet-stream";
}

}  // namespace orvanta::shell::facilities
