// SPDX-License-Identifier: MIT
// The link check is the bridge's link facility's, so a page can open through a click exactly
// what it could open through `shell.open`.
#include "shell/policy/navigation.hpp"

#include "platform/log.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/page_address.hpp"

namespace orvanta::shell::policy {

namespace {

// Schemes whose documents the engine makes itself or the shell serves: never another site.
bool served_within(const ParsedAddress& address) {
    const std::string& scheme = address.scheme;
    return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == bridge::kAppScheme ||
           scheme == facilities::kAssetScheme;
}

// Scheme and host only: the rest of a link may carry what the user would not want in a log.
std::string shown_in_log(std::string_view text) {
    const ParsedAddress address = parse_address(text);
    if (!address.valid) return "(an address that cannot be read)";
    if (address.host.empty()) return address.scheme + ":";
    return address.scheme + "://" + address.host;
}

}  // namespace

NavigationVerdict judge_navigation(std::string_view address, bool by_user, bool new_window,
                                   const SecurityPolicy& policy) {
    if (new_window) return judge_new_window(address, policy);
    // Redirects and scripts of the page itself, and every frame's own loads, go on as the page
    // wants: only a user's navigation leaves.
    if (!by_user) return NavigationVerdict::Load;
    const ParsedAddress target = parse_address(address);
    if (target.valid && served_within(target)) return NavigationVerdict::Load;
    const bool web = target.scheme == "http" || target.scheme == "https";
    if (web && !target.host.empty() && target.host == policy.remote_access.host)
        return NavigationVerdict::Load;
    return judge_new_window(address, policy);
}

NavigationVerdict judge_new_window(std::string_view address, const SecurityPolicy& policy) {
    // Called through its existing function: the same check as `shell.open`.
    return facilities::link_allowed(std::string(address), policy.link_pattern)
               ? NavigationVerdict::OpenOutside
               : NavigationVerdict::Refuse;
}

void act_outside(const std::string& address, NavigationVerdict verdict, const facilities::LinkOpener& open) {
    if (verdict == NavigationVerdict::OpenOutside) {
        if (auto opened = open(address); !opened) {
            log::err("[Security] link " + shown_in_log(address) + " not opened: " + opened.error());
        }
    } else if (verdict == NavigationVerdict::Refuse) {
        log::out("[Security] link " + shown_in_log(address) +
                 " not opened: it does not match the allowed link pattern");
    }
}

}  // namespace orvanta::shell::policy
