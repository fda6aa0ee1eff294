// SPDX-License-Identifier: MIT
// Links that leave the application: a user's click on a link to another site opens it in the
// system's default handler (the user's browser, mail program...) instead of replacing the
// application in its own window, and so do requests for new windows, which a desktop window
// cannot honour. The link check is the bridge's link facility's, so a page can open through a
// click exactly what it could open through `shell.open`.
#include <memory>
#include <utility>

#include "common/log.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/gtk/default_handler.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/page_address.hpp"

namespace orvanta::shell::gtk {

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

// Link clicks and form submissions, and what a script does in answer to a click or a key.
bool made_by_user(WebKitNavigationAction* action) {
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    return type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
           webkit_navigation_action_is_user_gesture(action);
}

// Carries out the verdict on a navigation the engine is not to make itself.
void act_outside(const std::string& address, NavigationVerdict verdict) {
    if (verdict == NavigationVerdict::OpenOutside) {
        if (auto opened = open_with_default_handler(address); !opened) {
            log::err("[Security] link " + shown_in_log(address) + " not opened: " + opened.error());
        }
    } else if (verdict == NavigationVerdict::Refuse) {
        log::out("[Security] link " + shown_in_log(address) +
                 " not opened: it does not match the allowed link pattern");
    }
}

std::string address_of(WebKitNavigationAction* action) {
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return raw != nullptr ? raw : "";
}

// Links and forms, in the page or with target=_blank.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const SecurityPolicy& policy = *static_cast<const SecurityPolicy*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string address = address_of(action);
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const NavigationVerdict verdict = judge_navigation(address, made_by_user(action), new_window, policy);
    if (verdict == NavigationVerdict::Load) return FALSE;  // the engine goes on as usual
    act_outside(address, verdict);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open asks for a web view of its own, without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const SecurityPolicy& policy = *static_cast<const SecurityPolicy*>(data);
    const std::string address = address_of(action);
    act_outside(address, judge_navigation(address, made_by_user(action), /*new_window=*/true, policy));
    return nullptr;  // no new window
}

}  // namespace

NavigationVerdict judge_navigation(std::string_view address, bool by_user, bool new_window,
                                   const SecurityPolicy& policy) {
    const ParsedAddress target = parse_address(address);
    if (!new_window) {
        // Redirects and scripts of the page itself, and every frame's own loads, go on as the
        // page wants: only a user's navigation leaves.
        if (!by_user) return NavigationVerdict::Load;
        if (target.valid && served_within(target)) return NavigationVerdict::Load;
        const bool web = target.scheme == "http" || target.scheme == "https";
        if (web && !target.host.empty() && target.host == policy.remote_access.host)
            return NavigationVerdict::Load;
    }
    // Called through its existing function: the same check as `shell.open`.
    return facilities::link_allowed(std::string(address), policy.link_pattern)
               ? NavigationVerdict::OpenOutside
               : NavigationVerdict::Refuse;
}

void keep_navigation_in_application(WebKitWebView* view, const SecurityPolicy& policy) {
    const auto release = [](gpointer data, GClosure*) { delete static_cast<SecurityPolicy*>(data); };
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new SecurityPolicy(policy),
                          release, GConnectFlags{});
    g_signal_connect_data(view, "create", G_CALLBACK(on_create), new SecurityPolicy(policy), release,
                          GConnectFlags{});
}

}  // namespace orvanta::shell::gtk
