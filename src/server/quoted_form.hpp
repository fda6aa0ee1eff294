// SPDX-License-Identifier: MIT
// The quoted form in which lifecycle log lines and error texts show a path: the text between
// double quotes, with backslash escapes for what could not be read or copied back plainly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta::server {

// `text` (UTF-8) between double quotes. A backslash or double quote gets a backslash before it;
// tab, CR, LF and NUL become \t \r \n \0; other non-printable characters (controls, format
// characters, separators other than the space, private use, unassigned), combining marks and
// lone surrogates become \u{hex} in lower case; bytes that are not UTF-8 become \xhh. Every
// other character, the apostrophe included, is copied unchanged.
std::string quoted_form(std::string_view text);
// The same for UTF-16 text; a surrogate code unit without its partner becomes \u{hex}.
std::string quoted_form(std::u16string_view text);

// The quoted form of the path's text, read as UTF-16 where the OS keeps paths so (Windows).
std::string quoted_path(const std::filesystem::path& path);

}  // namespace orvanta::server
