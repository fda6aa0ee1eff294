// SPDX-License-Identifier: MIT
// Windows: the two blocking HTTP calls to the loopback analysis server, through WinHTTP.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

// After windows.h, which defines the types it uses.
#include <winhttp.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace orvanta::platform {

namespace {

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// A session, connection and request, opened in that order; closed in reverse.
struct Exchange {
    Internet session;
    Internet connection;
    Internet request;
};

bool open_exchange(Exchange& exchange, const std::string& url, const wchar_t* verb, unsigned timeout_ms) {
    const std::wstring wide_url = win32::widen(url);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // The server is on the loopback host; a proxy configured for the machine must not see it.
    // No agent string: the request carries no headers of our own.
    exchange.session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
    if (!exchange.session) return false;
    // WinHTTP limits each phase separately; every one gets the caller's limit.
    const int timeout = static_cast<int>(std::min<unsigned>(timeout_ms, INT_MAX));
    ::WinHttpSetTimeouts(exchange.session.get(), timeout, timeout, timeout, timeout);
    exchange.connection.reset(::WinHttpConnect(exchange.session.get(), host.c_str(), parts.nPort, 0));
    if (!exchange.connection) return false;
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    exchange.request.reset(::WinHttpOpenRequest(exchange.connection.get(), verb, path.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!exchange.request) return false;
    // Wine waits for the response's head under this separate limit, not the receive limit.
    DWORD response_timeout = static_cast<DWORD>(timeout);
    ::WinHttpSetOption(exchange.request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                       sizeof response_timeout);
    // A redirect is an answer in its own right (a health check answered with 302 is not ready).
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(exchange.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
    return true;
}

// Sends the request without a body and waits for the response's head. The status, or nullopt.
std::optional<int> send_and_receive(const std::string& url, const wchar_t* verb, unsigned timeout_ms) {
    Exchange exchange;
    if (!open_exchange(exchange, url, verb, timeout_ms)) return std::nullopt;
    if (!::WinHttpSendRequest(exchange.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                              0))
        return std::nullopt;
    if (!::WinHttpReceiveResponse(exchange.request.get(), nullptr)) return std::nullopt;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(exchange.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status == 0)
        return std::nullopt;
    return static_cast<int>(status);
}

}  // namespace

std::optional<int> http_get_status(const std::string& url, unsigned timeout_ms) {
    return send_and_receive(url, L"GET", timeout_ms);
}

void http_post_empty(const std::string& url, unsigned timeout_ms) { send_and_receive(url, L"POST", timeout_ms); }

// WinHTTP cannot connect without sending a request, so the port is tried with a plain socket.
bool http_port_accepts(const std::string& url, unsigned timeout_ms) {
    const std::wstring wide_url = win32::widen(url);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring port = std::to_wstring(parts.nPort);
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    bool accepted = false;
    ADDRINFOW hints{};
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (::GetAddrInfoW(host.c_str(), port.c_str(), &hints, &found) == 0) {
        for (const ADDRINFOW* address = found; address != nullptr && !accepted; address = address->ai_next) {
            const SOCKET socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
            if (socket == INVALID_SOCKET) continue;
            u_long non_blocking = 1;
            ::ioctlsocket(socket, FIONBIO, &non_blocking);
            ::connect(socket, address->ai_addr, static_cast<int>(address->ai_addrlen));
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket, &writable);
            fd_set failed = writable;
            timeval limit{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
            accepted = ::select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(socket, &writable);
            ::closesocket(socket);
        }
        ::FreeAddrInfoW(found);
    }
    ::WSACleanup();
    return accepted;
}

}  // namespace orvanta::platform
