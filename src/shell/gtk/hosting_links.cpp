// SPDX-License-Identifier: MIT
// Links that leave the application, as WebKit asks about them: its navigation and new-window
// requests are read here and judged by shell/policy/navigation.hpp; what leaves is opened by the
// system's default handler.
#include <string>

#include "shell/gtk/default_handler.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/policy/navigation.hpp"

namespace orvanta::shell::gtk {

namespace {

using policy::NavigationVerdict;

// Link clicks and form submissions, and what a script does in answer to a click or a key.
bool made_by_user(WebKitNavigationAction* action) {
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    return type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
           webkit_navigation_action_is_user_gesture(action);
}

std::string address_of(WebKitNavigationAction* action) {
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return raw != nullptr ? raw : "";
}

// Links and forms, in the page or with target=_blank.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const SecurityPolicy& security = *static_cast<const SecurityPolicy*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string address = address_of(action);
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const NavigationVerdict verdict =
        policy::judge_navigation(address, made_by_user(action), new_window, security);
    if (verdict == NavigationVerdict::Load) return FALSE;  // the engine goes on as usual
    policy::act_outside(address, verdict, open_with_default_handler);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open asks for a web view of its own, without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const SecurityPolicy& security = *static_cast<const SecurityPolicy*>(data);
    const std::string address = address_of(action);
    policy::act_outside(address, policy::judge_new_window(address, security), open_with_default_handler);
    return nullptr;  // no new window
}

}  // namespace

void keep_navigation_in_application(WebKitWebView* view, const SecurityPolicy& policy) {
    const auto release = [](gpointer data, GClosure*) { delete static_cast<SecurityPolicy*>(data); };
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new SecurityPolicy(policy),
                          release, GConnectFlags{});
    g_signal_connect_data(view, "create", G_CALLBACK(on_create), new SecurityPolicy(policy), release,
                          GConnectFlags{});
}

}  // namespace orvanta::shell::gtk
