// SPDX-License-Identifier: MIT
// One window's WebView2 web view, once its controller exists: the page's scripts (the bridge's
// page script and WebView2's relay), the document it has committed, the relay's messages handed to
// the core and answered, the ends of the page's process and of the browser process reported to the
// window's recovery (a new engine after the browser's), and what the backend asks of a view.
// web_view_webview2.cpp creates it.
#pragma once

#include <WebView2.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/core/page_recovery.hpp"
#include "shell/win32/web_view.hpp"

namespace orvanta::shell::win32::webview2 {

// A window's engine objects, set up for the shell (settings, served pages, local files, the page's
// policy, background and bounds), made in the process's environment of that `environment` number.
struct Engine {
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> view;
    std::uint64_t environment = 0;
};

// Makes a window's engine objects. `lost_environment`: the environment of that number has ended
// with its browser process, and a new one is made in its place (once, for every window).
using AttachEngine = Result<Engine> (*)(HWND parent, const RECT& bounds, const WebViewHost& host,
                                        std::optional<std::uint64_t> lost_environment);

class WebView2View final : public WebView {
public:
    // `attach` makes the engine objects again when the browser process has ended.
    WebView2View(Engine engine, HWND parent, const RECT& bounds, WebViewHost host, AttachEngine attach);
    ~WebView2View() override;

    // Adds the page's scripts and listens to the page's events; a failure leaves the view unusable.
    HRESULT start();

    void load(const std::string& address) override;
    void eval(const std::string& script) override;
    void show_document(const std::string& html) override;
    void deliver_event(const std::string& script) override;
    void take_document_value(const std::string& value) override;
    void edit(PredefinedItem item) override;  // webview2_edit.cpp
    std::string committed_address() const override;
    void set_bounds(const RECT& bounds) override;
    void focus() override;
    void parent_moved() override;

private:
    void message_received(ICoreWebView2WebMessageReceivedEventArgs& args);
    void content_loading(ICoreWebView2ContentLoadingEventArgs& args);
    void source_changed(ICoreWebView2SourceChangedEventArgs& args);
    void process_failed(ICoreWebView2ProcessFailedEventArgs& args);
    void recover(const RecoveryStep& step);
    void browser_ended(const RecoveryStep& step);
    void stop_listening();
    std::string source() const;

    // What an answer given later needs: the view, while it exists, and the document it is for.
    struct Channel {
        Microsoft::WRL::ComPtr<ICoreWebView2> view;
        std::uint64_t document = 0;  // counts the commits: an answer for an earlier one is dropped
    };

    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
    Microsoft::WRL::ComPtr<ICoreWebView2> view_;
    std::uint64_t environment_;
    HWND parent_;
    RECT bounds_;
    WebViewHost host_;
    AttachEngine attach_;
    std::shared_ptr<Channel> channel_;
    WindowRecovery recovery_;
    std::string committed_;
    bool error_page_ = false;  // the engine's own error page stands for the committed document
    bool engine_lost_ = false;  // new engine objects are on their way
    // While a relay message is judged: the address of the document that sent it.
    std::optional<std::string> message_source_;
    EventRegistrationToken message_token_{}, loading_token_{}, source_token_{}, failed_token_{};
};

}  // namespace orvanta::shell::win32::webview2
