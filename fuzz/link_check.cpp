// SPDX-License-Identifier: MIT
// Links a page asks the shell to open, checked against the product's link pattern. Any link is
// answered without crashing, and an allowed link always starts with one of the allowed schemes
// followed by a word character.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/facilities/facilities.hpp"

namespace {

constexpr const char* kLinkPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool word_after(const std::string& link, std::string_view prefix) {
    if (!link.starts_with(prefix) || link.size() <= prefix.size()) return false;
    const auto c = static_cast<unsigned char>(link[prefix.size()]);
    return std::isalnum(c) != 0 || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    if (!orvanta::shell::facilities::link_allowed(link, kLinkPattern)) return 0;
    const bool scheme_ok = word_after(link, "mailto:") || word_after(link, "tel:") ||
                           word_after(link, "http://") || word_after(link, "https://");
    if (!scheme_ok || link.find('\n') != std::string::npos || link.find('\0') != std::string::npos)
        std::abort();
    return 0;
}
