// SPDX-License-Identifier: MIT
#include "shell/win32/webview2_pages.hpp"

#include <shlwapi.h>
#include <wrl/client.h>

#include <optional>

#include "platform/windows/win32.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_events.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

using Microsoft::WRL::ComPtr;

// The page for one request's address; nothing for an address of another scheme (every handler
// hears every filtered request: local files are another's).
std::optional<bridge::ServedPage> page_for(const std::string& address, const ServePage& serve_page) {
    const ParsedAddress parsed = parse_address(address);
    if (parsed.valid && parsed.scheme != bridge::kAppScheme) return std::nullopt;
    if (!parsed.valid || parsed.host != bridge::kAppHost) return bridge::page_not_found(parsed.path);
    return serve_page(parsed.path.empty() ? "/" : parsed.path);
}

}  // namespace

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 403:
            return L"Forbidden";
        case 404:
            return L"Not Found";
        default:
            return L"";
    }
}

std::wstring page_headers(const bridge::ServedPage& page) {
    // Pages are never kept: each serve carries a fresh style nonce.
    std::wstring headers =
        L"Cache-Control: no-store\r\nContent-Type: " + platform::win32::widen(page.content_type);
    if (!page.content_security_policy.empty())
        headers += L"\r\nContent-Security-Policy: " + platform::win32::widen(page.content_security_policy);
    return headers;
}

ComPtr<IStream> memory_stream(std::string_view bytes) {
    ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    return stream;
}

HRESULT serve_resources(ICoreWebView2& view, ICoreWebView2Environment& environment, const std::string& filter,
                        AnswerRequest answer) {
    if (const HRESULT added = view.AddWebResourceRequestedFilter(platform::win32::widen(filter).c_str(),
                                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(added))
        return added;
    ComPtr<ICoreWebView2Environment> kept(&environment);
    auto handler = make_handler<WebResourceRequested>(
        [kept, answer = std::move(answer)](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            if (args == nullptr || FAILED(args->get_Request(&request))) return;
            const std::optional<ResourceAnswer> answered =
                answer(event_text(request.Get(), &ICoreWebView2WebResourceRequest::get_Uri));
            // No body (out of memory): the engine's own failed load rather than an empty page.
            if (!answered || !answered->body) return;
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (SUCCEEDED(kept->CreateWebResourceResponse(answered->body.Get(), answered->status,
                                                          reason_phrase(answered->status),
                                                          answered->headers.c_str(), &response)))
                args->put_Response(response.Get());
        });
    EventRegistrationToken token{};
    return view.add_WebResourceRequested(handler.Get(), &token);
}

HRESULT serve_compiled_pages(ICoreWebView2& view, ICoreWebView2Environment& environment,
                             ServePage serve_page) {
    return serve_resources(view, environment, std::string(bridge::kAppOrigin) + "/*",
                           [serve_page = std::move(serve_page)](const std::string& address) {
                               std::optional<ResourceAnswer> answer;
                               if (auto page = page_for(address, serve_page))
                                   answer = ResourceAnswer{page->status, page_headers(*page), memory_stream(page->body)};
                               return answer;
                           });
}

}  // namespace orvanta::shell::win32::webview2
