// SPDX-License-Identifier: MIT
#include <algorithm>
#include <string>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

Result<void> check_access(const PageLocation& location, const RemoteAccessRule& rule) {
    // Our own scheme can only ever hold the pages we serve ourselves.
    if (location.scheme == kAppScheme) return {};
    // A local file shown as a document (an XML or SVG file opened in the window, say) is not a
    // page of the analysis server, even though its address names "localhost".
    if (location.scheme == kAssetScheme) {
        return make_error("page bridge access refused for the page " + location.address);
    }

    const bool window_allowed = window_under_rule(rule, location.window_label);
    // Host names are compared as names, exactly: "127.0.0.1" or "[::1]" are not "localhost".
    const bool host_allowed = !location.host.empty() && location.host == rule.host;
    if (window_allowed && host_allowed) return {};

    const std::string address = location.address.empty() ? std::string("(no address)") : location.address;
    const std::string window = "window \"" + location.window_label + "\"";
    if (!window_allowed && !host_allowed) {
        return make_error("page bridge access refused for the page " + address + " in " + window);
    }
    if (!window_allowed) return make_error("page bridge access refused for " + window);
    return make_error("page bridge access refused for the page " + address);
}

bool window_under_rule(const RemoteAccessRule& rule, std::string_view window_label) {
    return std::find(rule.windows.begin(), rule.windows.end(), window_label) != rule.windows.end();
}

}  // namespace orvanta::shell::bridge
