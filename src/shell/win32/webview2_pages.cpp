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

HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs& args, ICoreWebView2Environment& environment,
               const ServePage& serve_page) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (const HRESULT got = args.get_Request(&request); FAILED(got)) return got;
    const std::string address = event_text(request.Get(), &ICoreWebView2WebResourceRequest::get_Uri);
    const std::optional<bridge::ServedPage> served = page_for(address, serve_page);
    if (!served) return S_OK;
    const bridge::ServedPage& page = *served;
    ComPtr<IStream> body;
    body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()),
                                    static_cast<UINT>(page.body.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (const HRESULT made = environment.CreateWebResourceResponse(
            body.Get(), page.status, reason_phrase(page.status), page_headers(page).c_str(), &response);
        FAILED(made))
        return made;
    return args.put_Response(response.Get());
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

HRESULT serve_compiled_pages(ICoreWebView2& view, ICoreWebView2Environment& environment,
                             ServePage serve_page) {
    const std::wstring filter = platform::win32::widen(std::string(bridge::kAppOrigin) + "/*");
    if (const HRESULT added =
            view.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(added))
        return added;
    ComPtr<ICoreWebView2Environment> kept(&environment);
    ComPtr<ICoreWebView2WebResourceRequestedEventHandler> handler;
    handler.Attach(
        new WebResourceRequested([kept, serve_page = std::move(serve_page)](
                                     ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (args != nullptr) answer(*args, *kept.Get(), serve_page);
        }));
    EventRegistrationToken token{};
    return view.add_WebResourceRequested(handler.Get(), &token);
}

}  // namespace orvanta::shell::win32::webview2
