// SPDX-License-Identifier: MIT
// Page addresses, read the same way on every platform: where a compiled-in page lives, and the
// scheme, host, port and origin of an address for the decisions that compare them (which page
// may use the bridge, which links leave the application, which document started a download).
// The addresses come from the web engine, already in its canonical form; nothing is repaired.
#pragma once

#include <string>
#include <string_view>

namespace orvanta::shell {

// Compiled-in pages are served as kAppOrigin/<path> (kAppScheme://kAppHost). The scheme is
// registered as secure and CORS-enabled, so the pages are a secure context with an origin of
// their own.
inline constexpr std::string_view kAppScheme = "orvanta";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "orvanta://app";
// Local files are served as kAssetScheme://kAssetHost/<asset key>/<path>. Documents of this
// scheme are never pages of the bridge, whatever their host (see bridge::check_access).
inline constexpr std::string_view kAssetScheme = "orvanta-asset";
inline constexpr std::string_view kAssetHost = "localhost";

// True for an absolute address ("http://localhost:8001"); false for a compiled-in page path.
bool is_absolute_address(std::string_view page);
// "index.html" or "/index.html" -> "orvanta://app/index.html"; absolute addresses unchanged.
std::string page_address(std::string_view page);

struct ParsedAddress {
    // A scheme was read and the authority (if any) is well formed, every '%' of its host starting
    // an escape. Elsewhere a '%' that starts none is kept as written, as the engine keeps it.
    bool valid = false;
    std::string scheme;  // lower case; empty when there is none
    // Lower case, escapes decoded; an IPv6 literal keeps its brackets. Empty without "//".
    // The user name and password are never part of it: the host is what follows the last '@'.
    std::string host;
    int port = -1;     // -1 when the address names none
    std::string path;  // as written (escapes kept), without query and fragment
};

// Reads the parts of an absolute address. A '\' ends the authority as '/' does, as browsers read
// it, so "http://evil.example\@localhost/" is evil.example's.
ParsedAddress parse_address(std::string_view address);

// "scheme://host:port" (port -1 when none is named), for telling whether two addresses share an
// origin; empty when the address is not valid.
std::string origin_of(std::string_view address);

}  // namespace orvanta::shell
