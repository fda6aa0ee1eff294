// SPDX-License-Identifier: MIT
// Finds a page's inline script (a <script> element without a src attribute) and makes the
// Content-Security-Policy source that admits exactly that script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::pagegen {

// The text between <script …> and </script> of every script element without a src attribute,
// in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The text as a browser's HTML parser hands it on: CR LF and lone CR become LF. The policy hash
// is taken over the parsed script text, so a page saved with Windows line ends still matches.
std::string normalize_newlines(std::string_view text);

// "sha256-<base64 of the SHA-256 of text>".
std::string csp_hash_source(std::string_view text);

}  // namespace orvanta::pagegen
