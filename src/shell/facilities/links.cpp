// SPDX-License-Identifier: MIT
// Links: opened with the system's default handler only when the whole link matches the pattern.
#include <regex>
#include <utility>

#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {

using nlohmann::json;

bool link_allowed(const std::string& link, const std::string& link_pattern) {
    // A NUL would cut the link short on its way to the handler's command line, so the handler
    // would open something other than what was matched.
    if (link.find('\0') != std::string::npos) return false;
    try {
        const std::regex pattern(link_pattern, std::regex::ECMAScript);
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
