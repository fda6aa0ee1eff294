// SPDX-License-Identifier: MIT
// The compiled-in pages in a WebView2 web view: every request under the application's origin is
// answered from memory, with the same status, type, policy and cache headers as on Linux.
#pragma once

#include <WebView2.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/bridge/page_policy.hpp"

namespace orvanta::shell::win32::webview2 {

using ServePage = std::function<bridge::ServedPage(std::string_view path)>;

// The reason phrase of the statuses the shell answers with (200, 403, 404; empty for others).
const wchar_t* reason_phrase(int status);

// The response's header lines for `page` ("Name: value", CRLF between them).
std::wstring page_headers(const bridge::ServedPage& page);

// Asks `view` for the requests under the application's origin and answers each through
// `serve_page`, the response made by `environment`.
HRESULT serve_compiled_pages(ICoreWebView2& view, ICoreWebView2Environment& environment,
                             ServePage serve_page);

}  // namespace orvanta::shell::win32::webview2
