// SPDX-License-Identifier: MIT
#include "shell/win32/webview2_view.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/log.hpp"
#include "platform/windows/win32.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/core/webview2_relay.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_events.hpp"
#include "shell/win32/webview2_page_policy.hpp"

namespace orvanta::shell::win32::webview2 {

using Microsoft::WRL::ComPtr;

namespace {

std::function<std::string()> language_of(const WebViewHost& host) {
    if (host.interface_language) return host.interface_language;
    return [] { return std::string("fr"); };
}

}  // namespace

WebView2View::WebView2View(Engine engine, HWND parent, const RECT& bounds, WebViewHost host, AttachEngine attach)
    : controller_(std::move(engine.controller)),
      view_(std::move(engine.view)),
      environment_(engine.environment),
      parent_(parent),
      bounds_(bounds),
      host_(std::move(host)),
      attach_(attach),
      channel_(std::make_shared<Channel>(Channel{view_, 0})),
      recovery_(language_of(host_)) {}

WebView2View::~WebView2View() {
    stop_listening();
    channel_->view.Reset();  // answers still on their way go nowhere
    controller_->Close();
}

void WebView2View::stop_listening() {
    view_->remove_WebMessageReceived(message_token_);
    view_->remove_ContentLoading(loading_token_);
    view_->remove_SourceChanged(source_token_);
    view_->remove_ProcessFailed(failed_token_);
}

HRESULT WebView2View::start() {
    // The relay first, then the page script: both in the page's own world (WebView2 has no
    // other), before any script of the page; the engine runs them in frames too, where each
    // returns at once. It puts them in place asynchronously: the first load waits until they are.
    auto pending = std::make_shared<int>(0);
    auto failure = std::make_shared<HRESULT>(S_OK);
    for (const std::string& script : {bridge::webview2_relay_script(), bridge::page_script_with_handed_asset_key()}) {
        ++*pending;
        const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
            platform::win32::widen(script).c_str(),
            make_handler<ScriptAdded>([pending, failure](HRESULT result, const wchar_t*) {
                --*pending;
                if (FAILED(result)) *failure = result;
            }).Get());
        if (FAILED(added)) return added;
    }
    if (!pump_until([&] { return *pending == 0; })) return E_ABORT;
    if (FAILED(*failure)) return *failure;
    HRESULT added = view_->add_WebMessageReceived(
        make_handler<WebMessageReceived>([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            message_received(*args);
        }).Get(),
        &message_token_);
    if (SUCCEEDED(added))
        added = view_->add_ContentLoading(
            make_handler<ContentLoading>([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                content_loading(*args);
            }).Get(),
            &loading_token_);
    if (SUCCEEDED(added))
        added = view_->add_SourceChanged(
            make_handler<SourceChanged>([this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
                source_changed(*args);
            }).Get(),
            &source_token_);
    if (SUCCEEDED(added))
        added = view_->add_ProcessFailed(
            make_handler<ProcessFailed>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                process_failed(*args);
            }).Get(),
            &failed_token_);
    return added;
}

// Only the top document's messages come here (a frame's go to its own frame object, which the
// shell never asks for). The caller is judged by the address of the document that sent the
// message, never by anything in it.
void WebView2View::message_received(ICoreWebView2WebMessageReceivedEventArgs& args) {
    // A message that is no string comes empty, as one the relay never sends.
    auto message = core::read_webview2_relay_message(std::make_shared<const std::string>(
        event_text(&args, &ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString)));
    if (!message || !host_.relay_message) return;
    message_source_ = event_text(&args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
    const std::uint64_t number = message->number;
    std::weak_ptr<Channel> channel = channel_;
    const std::uint64_t document = channel_->document;
    host_.relay_message(std::move(message->message), [channel, document, number](CommandResult result) {
        auto open = channel.lock();
        if (!open || !open->view || open->document != document) return;  // that document has gone
        open->view->PostWebMessageAsString(
            platform::win32::widen(core::webview2_relay_answer(number, result)).c_str());
    });
    if (channel.expired()) return;  // the call closed the window, and this view with it
    message_source_.reset();
}

std::string WebView2View::source() const { return event_text(view_.Get(), &ICoreWebView2::get_Source); }

// A new document: raised before any of its scripts run.
void WebView2View::content_loading(ICoreWebView2ContentLoadingEventArgs& args) {
    BOOL error_page = FALSE;
    args.get_IsErrorPage(&error_page);
    // The engine's own error page stands under the address that failed; it is no page of that
    // address, and the access rule must not admit it.
    error_page_ = error_page != FALSE;
    committed_ = error_page_ ? std::string(kNoticeAddress) : source();
    ++channel_->document;
    if (host_.committed) host_.committed();
}

// A navigation within the document (history.pushState, a fragment) moves its address, not its
// document; a new document's address counts from its ContentLoading on.
void WebView2View::source_changed(ICoreWebView2SourceChangedEventArgs& args) {
    BOOL new_document = TRUE;
    if (FAILED(args.get_IsNewDocument(&new_document)) || new_document) return;
    if (!committed_.empty()) committed_ = source();
}

void WebView2View::process_failed(ICoreWebView2ProcessFailedEventArgs& args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args.get_ProcessFailedKind(&kind))) return;
    // The page's own process or the browser process has ended; a frame's process, the GPU's or a
    // page that does not answer for a while are the engine's to deal with.
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && !browser) return;
    // New engine objects are on their way already: the same end, told again.
    if (browser && engine_lost_) return;
    WebProcessEnd end = WebProcessEnd::Crashed;
    ComPtr<ICoreWebView2ProcessFailedEventArgs2> detailed;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    if (SUCCEEDED(args.QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                      reinterpret_cast<void**>(detailed.GetAddressOf()))) &&
        SUCCEEDED(detailed->get_Reason(&reason)) && reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY)
        end = WebProcessEnd::MemoryLimit;
    const RecoveryStep step = recovery_.web_process_ended(end, committed_.empty() ? source() : committed_);
    if (!browser) return recover(step);
    // The browser process took the controller and the view with it: the window gets new ones,
    // once this event has returned, and the step is taken in them.
    engine_lost_ = true;
    std::weak_ptr<Channel> alive = channel_;
    run_soon([this, alive, step] {
        if (!alive.expired()) browser_ended(step);
    });
}

void WebView2View::browser_ended(const RecoveryStep& step) {
    engine_lost_ = false;
    // The window stays blank when the engine cannot be had again (the runtime was removed).
    const auto failed = [](const std::string& why) {
        log::err("[App] the web view could not be made again after its browser process ended: " + why);
    };
    auto engine = attach_(parent_, bounds_, host_, environment_);
    if (!engine) return failed(engine.error());
    stop_listening();
    controller_->Close();
    controller_ = std::move(engine.value().controller);
    view_ = std::move(engine.value().view);
    environment_ = engine.value().environment;
    // Answers owed to the ended view's document are dropped.
    channel_->view = view_;
    ++channel_->document;
    if (const HRESULT started = start(); FAILED(started)) {
        char code[32];
        std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(started));
        return failed(platform::win32::system_message(static_cast<DWORD>(started)) + code);
    }
    recover(step);
}

void WebView2View::recover(const RecoveryStep& step) {
    switch (step.kind) {
        case RecoveryStep::Kind::Reload:
            load(step.address);
            break;
        case RecoveryStep::Kind::ShowNotice:
            show_document(step.notice_html);
            break;
        case RecoveryStep::Kind::Nothing:
            break;
    }
}

void WebView2View::load(const std::string& address) { view_->Navigate(platform::win32::widen(address).c_str()); }

void WebView2View::eval(const std::string& script) {
    view_->ExecuteScript(platform::win32::widen(script).c_str(), nullptr);
}

void WebView2View::show_document(const std::string& html) {
    view_->NavigateToString(platform::win32::widen(html).c_str());
}

// The delivery script calls the relay's entry point, which drops an event judged for another
// document than its own.
void WebView2View::deliver_event(const std::string& script) { eval(script); }

// A document under the access rule is given the asset key too: the engine adds the same scripts to
// every document, so the key cannot be written into the page script as on Linux.
void WebView2View::take_document_value(const std::string& value) {
    eval(bridge::document_value_script(value));
    if (host_.asset_key.empty() || !host_.page_location) return;
    const std::optional<bridge::PageLocation> location = host_.page_location();
    if (location && bridge::check_access(*location, host_.security.remote_access))
        eval(bridge::asset_key_script(host_.asset_key));
}

std::string WebView2View::committed_address() const {
    return message_source_ && !error_page_ ? *message_source_ : committed_;
}

void WebView2View::set_bounds(const RECT& bounds) {
    bounds_ = bounds;
    controller_->put_Bounds(bounds);
}

void WebView2View::focus() { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

void WebView2View::parent_moved() { controller_->NotifyParentWindowPositionChanged(); }

}  // namespace orvanta::shell::win32::webview2
