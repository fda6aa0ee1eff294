// SPDX-License-Identifier: MIT
// Navigations and new windows judged by shell/policy/navigation.hpp (the top document's and its
// frames', as WebKit asks about both), and permissions refused.
#include "shell/win32/webview2_page_policy.hpp"

#include <map>
#include <string>
#include <utility>

#include "shell/policy/navigation.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_events.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

using policy::NavigationVerdict;

using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, false>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2PermissionRequestedEventArgs,
                                     IID_ICoreWebView2PermissionRequestedEventHandler, false>;

struct Navigation {
    SecurityPolicy security;
    facilities::LinkOpener open_link;

    void act(const std::string& address, NavigationVerdict verdict) const {
        policy::act_outside(
            address, verdict, open_link ? open_link : [](const std::string&) -> Result<void> {
                return Error{"no handler for links"};
            });
    }
};

}  // namespace

HRESULT keep_navigation_in_application(ICoreWebView2& view, const WebViewHost& host) {
    auto navigation = std::make_shared<const Navigation>(Navigation{host.security, host.open_link});
    // The top document's navigations and each frame's: a user's link to another site leaves
    // whichever document it is in, as with WebKit's policy decisions.
    const auto on_navigation = [navigation](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        const std::string address = event_text(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
        BOOL by_user = FALSE;
        args->get_IsUserInitiated(&by_user);
        const NavigationVerdict verdict =
            policy::judge_navigation(address, by_user != FALSE, false, navigation->security);
        if (verdict == NavigationVerdict::Load) return;
        args->put_Cancel(TRUE);
        navigation->act(address, verdict);
    };
    HRESULT added =
        subscribe(view, &ICoreWebView2::add_NavigationStarting, new NavigationStarting(on_navigation));
    if (SUCCEEDED(added))
        added = subscribe(view, &ICoreWebView2::add_FrameNavigationStarting,
                          new NavigationStarting(on_navigation));
    if (FAILED(added)) return added;
    // Never a window of the engine's own, whoever asks.
    return subscribe(
        view, &ICoreWebView2::add_NewWindowRequested,
        new NewWindowRequested([navigation](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            const std::string address = event_text(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
            args->put_Handled(TRUE);
            navigation->act(address, policy::judge_new_window(address, navigation->security));
        }));
}

HRESULT apply_page_policy(ICoreWebView2& view, HWND parent, const WebViewHost& host) {
    HRESULT applied = keep_navigation_in_application(view, host);
    // No camera, microphone, location, notifications...: refused as WebKitGTK refuses them
    // when nobody answers.
    if (SUCCEEDED(applied))
        applied = subscribe(
            view, &ICoreWebView2::add_PermissionRequested,
            new PermissionRequested([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            }));
    if (SUCCEEDED(applied)) applied = handle_downloads(view, parent, host);
    if (SUCCEEDED(applied)) applied = use_titled_script_dialogs(view, parent, host);
    return applied;
}

namespace {

// Main thread only: the work waiting for its timer.
std::map<UINT_PTR, std::function<void()>>& waiting_work() {
    static std::map<UINT_PTR, std::function<void()>> waiting;
    return waiting;
}

void CALLBACK run_waiting(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto found = waiting_work().find(timer);
    if (found == waiting_work().end()) return;
    std::function<void()> work = std::move(found->second);
    waiting_work().erase(found);
    work();
}

}  // namespace

void run_soon(std::function<void()> work) {
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 0, run_waiting);
    if (timer == 0) {  // no timer left: at once rather than never (the engine would wait forever)
        work();
        return;
    }
    waiting_work()[timer] = std::move(work);
}

}  // namespace orvanta::shell::win32::webview2
