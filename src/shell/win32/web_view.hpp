// SPDX-License-Identifier: MIT
// The one thing the Win32 backend cannot do itself: show a page. Everything a web view engine
// has to offer the backend is behind this interface, so the windows, menus, event loop and page
// bridge are the same whichever engine shows the pages. Implementations:
//   web_view_webview2.cpp the product's: Microsoft Edge WebView2
//   web_view_notice.cpp   the tests' running program's, where no WebView2 runtime can be had: a
//                         native notice, in French, that the web view component is missing
//   web_view_standin.cpp  the tests': records what it is asked and answers bridge calls as a
//                         page would
// Exactly one of them is linked into a program (orvanta_webview_webview2, orvanta_webview_notice
// or orvanta_webview_standin; see docs/windows.md).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/windows/win32.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/core/relay_message.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::win32 {

// What a web view asks of the backend. Main thread only.
struct WebViewHost {
    // The label of the window the view is in.
    std::string window_label;
    // The view's own background is to be fully transparent until the page paints: the window is
    // transparent, or paints its definition's background natively under the view.
    bool clear_background = false;
    // Answers one message of the relay of the view's top-level document through `answer`, on the
    // main thread: at once, or later when calls ahead of it or file work run on the backend's
    // worker. A request is the document value the view was last given (take_document_value)
    // followed by the request's JSON text; a piece of a long request names that value too
    // (docs/bridge.md has the wire format). The core keeps the rules: a call from a document
    // the view no longer shows is refused, pieces are bound, the access rule is judged against
    // the view's committed address when the message arrives, never from the message.
    // Long answers come whole (no RelayPartAsk is needed); a taken piece is answered null.
    std::function<void(core::RelayMessage message, std::function<void(CommandResult)> answer)> relay_message;
    // Serves a compiled-in page by its path ("/index.html"): body, content type and policy, or
    // the not-found answer.
    std::function<bridge::ServedPage(std::string_view path)> serve_page;
    // The view has committed a document (each one, the first included): it is given a value of
    // its own (take_document_value), and the scripts the backend held until the first run then.
    std::function<void()> committed;
    // This run's asset key (facilities::make_asset_key): given to documents under the access rule
    // only, required in every asset address.
    std::string asset_key;
    // The interface language at this moment ("fr" or "en"), for the notice shown when the page's
    // process keeps ending.
    std::function<std::string()> interface_language;

    // The page's policy: which navigations leave, which downloads may start, how script dialogs
    // are titled (shell/policy/). Unset functions stand for "nothing known": no page location
    // (every download is refused), not unloading, no link opened.
    SecurityPolicy security;
    // The title of the admitted page's own script dialogs: the application's name.
    std::string application_title;
    // Opens a link that leaves the application (the system's default handler).
    facilities::LinkOpener open_link;
    // Where the view's page is, read now (its committed address and the window's label).
    std::function<std::optional<bridge::PageLocation>()> page_location;
    // The window is closing: a leave-page question is answered at once.
    std::function<bool()> page_unloading;
    // Asks where to save a download, modal to `owner`: the chosen file, nullopt when the user
    // cancelled. Unset: no download can be saved (each is cancelled).
    std::function<Result<std::optional<std::filesystem::path>>(HWND owner, const std::wstring& title,
                                                               const std::filesystem::path& suggested)>
        choose_save_path;
};

class WebView {
public:
    virtual ~WebView() = default;

    // Navigates to an absolute address; compiled-in pages come as shell::page_address gives them.
    // The host hears of the commit through `committed`.
    virtual void load(const std::string& address) = 0;
    // Runs a script in the page's own world; its outcome is not looked at.
    virtual void eval(const std::string& script) = 0;
    // Shows `html` in place of the page as a document of no origin (about:blank), which the
    // access rule refuses.
    virtual void show_document(const std::string& html) = 0;
    // Hands an event to the page's bridge listeners (bridge::event_delivery_script's text); the
    // relay drops one that names another document value than its own.
    virtual void deliver_event(const std::string& script) = 0;
    // The value of the document just committed, for the view's relay alone (the page must not
    // read it): every request and piece it sends names it.
    virtual void take_document_value(const std::string& value) = 0;
    // Cut, Copy, Paste or Select all, on the page's current selection or focused field.
    virtual void edit(PredefinedItem item) = 0;
    // The address of the document shown, as the engine last committed it; empty before the first.
    virtual std::string committed_address() const = 0;
    // The area of the parent's client area the view covers, in physical pixels.
    virtual void set_bounds(const RECT& bounds) = 0;
    // Gives the keyboard focus to the page.
    virtual void focus() = 0;
    // The parent window has moved on the screen (an engine that places its own pop-ups by the
    // parent's position hears of it here).
    virtual void parent_moved() {}
};

// Creates the view as a child of `parent` covering `bounds`. Implemented once per engine.
Result<std::unique_ptr<WebView>> create_web_view(HWND parent, const RECT& bounds, WebViewHost host);

}  // namespace orvanta::shell::win32
