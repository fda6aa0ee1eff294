// SPDX-License-Identifier: MIT
// alert, confirm, prompt and the leave-page question in the shell's own native dialog, titled as
// shell/policy/script_dialogs.hpp decides. The engine's own dialogs are off, so each one comes
// here; the page waits on a deferral until the user answers.
//
// The marking script runs through AddScriptToExecuteOnDocumentCreated, which WebView2 runs in
// every document, child frames included. A document that is not marked all the same is titled by
// the address ScriptDialogOpening gives (the asking document's), so no frame speaks as the
// application.
#include <wrl/client.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/policy/script_dialogs.hpp"
#include "shell/win32/script_dialog_box.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_events.hpp"
#include "shell/win32/webview2_page_policy.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

using Microsoft::WRL::ComPtr;
using ScriptDialogOpening = Callback<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                                     ICoreWebView2ScriptDialogOpeningEventArgs,
                                     IID_ICoreWebView2ScriptDialogOpeningEventHandler, false>;

struct DialogTitles {
    HWND parent = nullptr;
    std::string application;
    std::string secret;
    RemoteAccessRule rule;
    std::function<std::optional<bridge::PageLocation>()> page_location;
    std::function<bool()> page_unloading;

    bool page_admitted() const {
        const std::optional<bridge::PageLocation> location = page_location ? page_location() : std::nullopt;
        return location && bridge::check_access(*location, rule).ok();
    }
};

policy::ScriptDialogKind kind_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
            return policy::ScriptDialogKind::Alert;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
            return policy::ScriptDialogKind::Confirm;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
            return policy::ScriptDialogKind::Prompt;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
            return policy::ScriptDialogKind::LeavePage;
    }
    return policy::ScriptDialogKind::Alert;
}

// Shows the dialog once the event has returned and answers the page: Accept is OK (confirmed,
// leave, the prompt's text); no Accept is Cancel (false, stay, null).
void show_later(const std::shared_ptr<const DialogTitles>& titles,
                ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args, policy::ScriptDialogDecision shown) {
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(&deferral);
    run_soon([titles, args, deferral, shown = std::move(shown)] {
        const HWND parent = titles->parent;
        // A dialog of a closed window is not shown: the page gets Cancel.
        if (parent == nullptr || ::IsWindow(parent) != FALSE) {
            const std::string default_text =
                event_text(args.Get(), &ICoreWebView2ScriptDialogOpeningEventArgs::get_DefaultText);
            if (const ScriptDialogAnswer answer = show_script_dialog_box(parent, shown, default_text)) {
                if (shown.text_field) args->put_ResultText(platform::win32::widen(*answer).c_str());
                args->Accept();
            }
        }
        if (deferral) deferral->Complete();
    });
}

}  // namespace

HRESULT use_titled_script_dialogs(ICoreWebView2& view, HWND parent, const WebViewHost& host) {
    auto titles = std::make_shared<const DialogTitles>(
        DialogTitles{parent, host.application_title, policy::fresh_dialog_secret(),
                     host.security.remote_access, host.page_location, host.page_unloading});
    ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT got = view.get_Settings(&settings); FAILED(got)) return got;
    if (const HRESULT off = settings->put_AreDefaultScriptDialogsEnabled(FALSE); FAILED(off)) return off;
    const std::wstring marking = platform::win32::widen(policy::dialog_marking_script(titles->secret));
    if (const HRESULT added = view.AddScriptToExecuteOnDocumentCreated(marking.c_str(), nullptr);
        FAILED(added))
        return added;
    return subscribe(
        view, &ICoreWebView2::add_ScriptDialogOpening,
        new ScriptDialogOpening([titles](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
            args->get_Kind(&kind);
            const std::string message =
                event_text(args, &ICoreWebView2ScriptDialogOpeningEventArgs::get_Message);
            // The asking document's address: a frame's own, not the view's.
            const std::string asker = event_text(args, &ICoreWebView2ScriptDialogOpeningEventArgs::get_Uri);
            policy::ScriptDialogRequest asked;
            asked.kind = kind_of(kind);
            asked.message = message;
            asked.secret = titles->secret;
            asked.view_address = asker;
            asked.page_admitted = titles->page_admitted();
            asked.page_unloading = titles->page_unloading && titles->page_unloading();
            policy::ScriptDialogDecision shown = policy::decide_script_dialog(asked, titles->application);
            if (shown.answered_at_once) {
                args->Accept();
                return;
            }
            show_later(titles, args, std::move(shown));
        }));
}

}  // namespace orvanta::shell::win32::webview2
