// SPDX-License-Identifier: MIT
// Downloads as the GTK view handles them: judged by shell/policy/downloads.hpp, then saved where
// the user chooses in a save dialog modal to the window; the engine's own download bubble is
// never shown.
//
// WebView2's download event tells neither the starting document nor the request's headers. The
// navigation that turned into the download does: each navigation's address, whether a frame
// made it, and its Referer header are kept for a while, and the download is matched to them by
// address. A frame's own navigation that became a download is refused, as WebKit's response
// decision refuses it; a download without a matching navigation (a link with `download`) has no
// known starter and is refused, unless it is a blob, whose origin tells.
#include <wrl/client.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/policy/downloads.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_events.hpp"
#include "shell/win32/webview2_page_policy.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kDialogTitle[] = L"Save download";
// Enough for the navigations of one click (redirects included), few enough to stay small.
constexpr std::size_t kNavigationsKept = 16;

using DownloadStarting =
    Callback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
             ICoreWebView2DownloadStartingEventArgs, IID_ICoreWebView2DownloadStartingEventHandler, false>;

struct SeenNavigation {
    std::string address;
    bool by_frame = false;
    std::string referrer;
};

struct Downloads {
    HWND parent = nullptr;
    RemoteAccessRule rule;
    std::function<std::optional<bridge::PageLocation>()> page_location;
    decltype(WebViewHost::choose_save_path) choose_save_path;
    std::deque<SeenNavigation> seen;  // the latest last

    void remember(ICoreWebView2NavigationStartingEventArgs* args, bool by_frame) {
        SeenNavigation navigation{
            event_text(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri), by_frame, {}};
        ComPtr<ICoreWebView2HttpRequestHeaders> headers;
        if (SUCCEEDED(args->get_RequestHeaders(&headers)) && headers) {
            LPWSTR value = nullptr;
            if (SUCCEEDED(headers->GetHeader(L"Referer", &value)) && value != nullptr) {
                navigation.referrer = platform::win32::narrow(value);
                ::CoTaskMemFree(value);
            }
        }
        seen.push_back(std::move(navigation));
        if (seen.size() > kNavigationsKept) seen.pop_front();
    }
    const SeenNavigation* navigation_to(const std::string& address) const {
        for (auto latest = seen.rbegin(); latest != seen.rend(); ++latest)
            if (latest->address == address) return &*latest;
        return nullptr;
    }
    policy::DownloadVerdict judge(const std::string& address) const {
        const SeenNavigation* navigation = navigation_to(address);
        if (navigation != nullptr && navigation->by_frame)
            return {false, std::string(policy::kStartedByAFrame)};
        policy::DownloadStart start{
            std::nullopt, address,
            navigation != nullptr ? std::string_view(navigation->referrer) : std::string_view()};
        if (page_location) start.page = page_location();
        return policy::judge_download(start, rule);
    }
};

std::wstring result_path_of(ICoreWebView2DownloadStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_ResultFilePath(&raw)) || raw == nullptr) return {};
    std::wstring path(raw);
    ::CoTaskMemFree(raw);
    return path;
}

// The save dialog, once the event has returned; the engine waits on the deferral meanwhile.
void ask_where(const std::shared_ptr<Downloads>& downloads,
               ComPtr<ICoreWebView2DownloadStartingEventArgs> args, const std::string& address) {
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(&deferral);
    run_soon([downloads, args, deferral, address] {
        const HWND parent = downloads->parent;
        const bool window_gone = parent != nullptr && ::IsWindow(parent) == FALSE;
        Result<std::optional<std::filesystem::path>> chosen = std::optional<std::filesystem::path>();
        if (!downloads->choose_save_path) {
            chosen = Error{"no save dialog"};
        } else if (!window_gone) {
            chosen = downloads->choose_save_path(parent, kDialogTitle, result_path_of(args.Get()));
        }
        if (chosen && chosen.value()) {
            args->put_ResultFilePath(chosen.value()->c_str());
        } else {
            // The user cancelled, or the window closed first: nothing to say. A dialog that could
            // not be shown is said.
            if (!chosen) policy::log_download_cancelled(address, chosen.error());
            args->put_Cancel(TRUE);
        }
        if (deferral) deferral->Complete();
    });
}

}  // namespace

HRESULT handle_downloads(ICoreWebView2& view, HWND parent, const WebViewHost& host) {
    ComPtr<ICoreWebView2_4> downloading;  // runtimes since 1.0.902
    if (FAILED(
            view.QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(downloading.GetAddressOf()))))
        return S_OK;  // an engine without the event shows its own bubble: nothing to refuse
    auto downloads = std::make_shared<Downloads>();
    downloads->parent = parent;
    downloads->rule = host.security.remote_access;
    downloads->page_location = host.page_location;
    downloads->choose_save_path = host.choose_save_path;
    std::weak_ptr<Downloads> weak = downloads;
    HRESULT added = subscribe(
        view, &ICoreWebView2::add_NavigationStarting,
        new NavigationStarting([weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (auto kept = weak.lock()) kept->remember(args, false);
        }));
    if (SUCCEEDED(added))
        added = subscribe(
            view, &ICoreWebView2::add_FrameNavigationStarting,
            new NavigationStarting([weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                if (auto kept = weak.lock()) kept->remember(args, true);
            }));
    if (FAILED(added)) return added;
    return subscribe(
        *downloading.Get(), &ICoreWebView2_4::add_DownloadStarting,
        new DownloadStarting([downloads](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            // Never the engine's bubble, whatever happens to the download.
            args->put_Handled(TRUE);
            ComPtr<ICoreWebView2DownloadOperation> operation;
            std::string address = "(no address)";
            if (SUCCEEDED(args->get_DownloadOperation(&operation)) && operation)
                address = event_text(operation.Get(), &ICoreWebView2DownloadOperation::get_Uri);
            if (const policy::DownloadVerdict verdict = downloads->judge(address); !verdict.allowed) {
                args->put_Cancel(TRUE);
                policy::log_download_cancelled(address, verdict.why);
                return;
            }
            ask_where(downloads, args, address);
        }));
}

}  // namespace orvanta::shell::win32::webview2
