// SPDX-License-Identifier: MIT
// The compiled-in pages in a WebView2 web view: every request under the application's origin is
// answered from memory, with the same status, type, policy and cache headers as on Linux. And the
// answering of requests of the shell's schemes, which local files (webview2_assets.hpp) share.
#pragma once

#include <WebView2.h>
#include <wrl/client.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/page_policy.hpp"

namespace orvanta::shell::win32::webview2 {

using ServePage = std::function<bridge::ServedPage(std::string_view path)>;

// What the shell answers one request of its schemes.
struct ResourceAnswer {
    int status = 200;
    std::wstring headers;  // "Name: value" lines, CRLF between them
    Microsoft::WRL::ComPtr<IStream> body;
};
// The answer to the request for `address`; nullopt for an address of another scheme (every
// handler hears every filtered request).
using AnswerRequest = std::function<std::optional<ResourceAnswer>(const std::string& address)>;

// Asks `view` for the requests whose address matches `filter` and answers each through
// `answer`, the response made by `environment`.
HRESULT serve_resources(ICoreWebView2& view, ICoreWebView2Environment& environment, const std::string& filter,
                        AnswerRequest answer);

// `bytes` as a stream the engine reads (a copy).
Microsoft::WRL::ComPtr<IStream> memory_stream(std::string_view bytes);

// The reason phrase of the statuses the shell answers with (200, 403, 404; empty for others).
const wchar_t* reason_phrase(int status);

// The response's header lines for `page` ("Name: value", CRLF between them).
std::wstring page_headers(const bridge::ServedPage& page);

// Asks `view` for the requests under the application's origin and answers each through
// `serve_page`, the response made by `environment`.
HRESULT serve_compiled_pages(ICoreWebView2& view, ICoreWebView2Environment& environment,
                             ServePage serve_page);

}  // namespace orvanta::shell::win32::webview2
