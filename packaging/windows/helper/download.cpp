// SPDX-License-Identifier: MIT
// clang-format off
#include "helper.hpp"  // windows.h, before winhttp.h
#include "platform/windows/win32.hpp"
#include <winhttp.h>
// clang-format on

#include <memory>
#include <vector>

namespace orvanta::setup {
namespace {

using platform::win32::UniqueHandle;

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// The bootstrapper is about 2 MB; anything far larger is not it.
constexpr unsigned long long kLargestDownload = 64ull << 20;

bool fetch_into(const std::wstring& url, HANDLE file) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {};
    std::vector<wchar_t> path(url.size() + 1);
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
    // The extra info (the query) is part of the request's target.
    std::wstring target = parts.lpszUrlPath;

    Internet session(::WinHttpOpen(L"Orvanta-Setup", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    // Resolve, connect, send, receive (ms): an unreachable address fails in seconds, not minutes.
    ::WinHttpSetTimeouts(session.get(), 15'000, 15'000, 30'000, 60'000);
    Internet connection(::WinHttpConnect(session.get(), host, parts.nPort, 0));
    if (!connection) return false;
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet request(::WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) return false;
    // Redirects are followed (Microsoft's address is a forwarding link), never from HTTPS to HTTP.
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                              0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
        return false;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != 200) {
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    unsigned long long total = 0;
    for (;;) {
        DWORD read = 0;
        if (!::WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read))
            return false;
        if (read == 0) return total > 0;
        total += read;
        if (total > kLargestDownload) return false;
        DWORD written = 0;
        if (!::WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) return false;
    }
}

}  // namespace

bool download(const std::wstring& url, const std::wstring& destination) {
    ::DeleteFileW(destination.c_str());
    bool fetched = false;
    {
        UniqueHandle file(::CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return false;
        fetched = fetch_into(url, file.get()) && ::FlushFileBuffers(file.get());
    }
    if (!fetched) ::DeleteFileW(destination.c_str());  // a partial file is never left
    return fetched;
}

}  // namespace orvanta::setup
