// SPDX-License-Identifier: MIT
// Links: opened with the system's default handler only when the whole link matches the pattern.
#include <regex>
#include <utility>

#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {

using nlohmann::json;

namespace {

// libstdc++ matches by backtracking, one nested call per character of the link, so a link of a
// few ten thousand characters overflowed the stack. Its polynomial mode runs the same pattern as
// a breadth-first walk over the link instead: the depth no longer grows with the link's length.
// (The pattern has no back-references, which that mode does not support.)
#if defined(__GLIBCXX__)
constexpr auto kLinkSyntax = std::regex::ECMAScript | std::regex_constants::__polynomial;
#else
constexpr auto kLinkSyntax = std::regex::ECMAScript;
#endif

}  // namespace

bool link_allowed(const std::string& link, const std::string& link_pattern) {
    // A NUL would cut the link short on its way to the handler's command line, so the handler
    // would open something other than what was matched.
    if (link.find('\0') != std::string::npos) return false;
    try {
        const std::regex pattern(link_pattern, kLinkSyntax);
        return std::regex_match(link, pattern);
    } catch (const std::regex_error&) {
        return false;
    }
}

OperationTable link_operations(const std::string& link_pattern, LinkOpener opener) {
    Operation open = [link_pattern, opener = std::move(opener)](
                         const json& args, const bridge::PageLocation&) -> CommandResult {
        auto link = text_arg(args, "link", "shell.open");
        if (!link) return make_error(link.error());
        if (!link_allowed(link.value(), link_pattern)) {
            return make_error("shell.open: the link " + bridge::to_json_text(json(link.value())) +
                              " is refused: it does not match the allowed link pattern");
        }
        if (!opener) return make_error("shell.open: no link handler on this system");
        if (auto opened = opener(link.value()); !opened) return make_error("shell.open: " + opened.error());
        return json(nullptr);
    };
    return {{"open", std::move(open)}};
}

}  // namespace orvanta::shell::facilities
