// SPDX-License-Identifier: MIT
// The WebView2 view's page policy, as the GTK view applies it (shell/policy/ decides, the engine's
// events are read and answered here): which navigations leave the application and which new
// windows open outside, which downloads may start and where they are saved, no permission for
// anything, and script dialogs titled as the application or as the asking origin.
#pragma once

#include <WebView2.h>

#include <functional>

#include "shell/win32/web_view.hpp"

namespace orvanta::shell::win32::webview2 {

// Subscribes the view's policy events and turns the engine's own script dialogs off. Dialogs are
// modal to `parent`. What it needs lives with the event handlers, which the view keeps until its
// controller closes.
HRESULT apply_page_policy(ICoreWebView2& view, HWND parent, const WebViewHost& host);

// The parts, one file each.
HRESULT keep_navigation_in_application(ICoreWebView2& view, const WebViewHost& host);  // page policy
HRESULT handle_downloads(ICoreWebView2& view, HWND parent, const WebViewHost& host);   // downloads
HRESULT use_titled_script_dialogs(ICoreWebView2& view, HWND parent, const WebViewHost& host);

// Runs `work` from the thread's message loop, after the event being handled has returned: a
// modal dialog is not shown from inside an engine's event (the engine waits on a deferral), nor
// are the engine's objects replaced there (webview2_view.cpp, after the browser process's end).
void run_soon(std::function<void()> work);

}  // namespace orvanta::shell::win32::webview2
