// SPDX-License-Identifier: MIT
#include "shell/win32/webview2_assets.hpp"

#include <shlwapi.h>
#include <wrl/client.h>

#include <utility>
#include <variant>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/page_address.hpp"
#include "shell/win32/webview2_pages.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

using Microsoft::WRL::ComPtr;
using facilities::AssetResponse;

// The file as a stream the engine reads, or the answer that refuses it. Looks before opening, as
// on Linux: a folder, a device or a pipe is refused, never read.
std::variant<ComPtr<IStream>, AssetResponse> open_local_file(const std::filesystem::path& path) {
    const std::string shown = platform::path_to_utf8(path);
    // Built before the first check so that each failure below words its 403 alike, with the path
    // and the system's message.
    const auto cannot_read = [&](const Error& error) {
        return facilities::asset_error(403, "Forbidden: " + shown + " cannot be read: " + error.message);
    };
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // The code is saved first because it decides between two answers: a missing file or folder
        // is a plain 404 that names no path, while a failure such as access denied becomes a 403
        // with its reason.
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return facilities::asset_error(404, "Not Found");
        ::SetLastError(code);
        return cannot_read(platform::win32::last_error());
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return facilities::asset_error(403, "Forbidden: " + shown + " is a folder");
    // This handle serves only the type check below, as the stream opens the path itself. Sharing
    // read, write and delete keeps it from blocking that second open or other programs using the
    // file.
    platform::win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return cannot_read(platform::win32::last_error());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return facilities::asset_error(403, "Forbidden: " + shown + " is not a regular file");
    ComPtr<IStream> stream;
    const HRESULT opened = ::SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                                    FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream);
    // The stream call reports an HRESULT instead of setting the thread's error, so its low 16 bits
    // are put there for last_error(): 0x80070005 becomes 5, access denied.
    if (FAILED(opened)) {
        ::SetLastError(static_cast<DWORD>(HRESULT_CODE(opened)));
        return cannot_read(platform::win32::last_error());
    }
    return stream;
}

// Joins the headers with CRLF between lines and none after the last: type text/plain and one
// header A with value b give "Content-Type: text/plain\r\nA: b".
std::wstring header_lines(const std::string& content_type, const std::map<std::string, std::string>& headers) {
    std::wstring lines = L"Content-Type: " + platform::win32::widen(content_type);
    for (const auto& [name, value] : headers)
        lines += L"\r\n" + platform::win32::widen(name) + L": " + platform::win32::widen(value);
    return lines;
}

// The answer to one request of the asset scheme.
std::variant<ComPtr<IStream>, AssetResponse> answer_for(const std::string& address, const AssetHost& host,
                                                        std::string& content_type) {
    // Asked anew for each request, and before the address is parsed: a page without access gets
    // the same 403 whether or not the file exists. An absent callback counts as no page.
    const std::optional<bridge::PageLocation> location = host.page_location ? host.page_location() : std::nullopt;
    if (!location || !bridge::check_access(*location, host.rule))
        return facilities::asset_error(403, "Forbidden: this page may not load local files");
    const ParsedAddress parsed = parse_address(address);
    if (!parsed.valid) return facilities::asset_error(404, "Not Found");
    // Another host's path is never passed on; asset_target gets an empty one instead.
    const bool our_host = parsed.host == facilities::kAssetHost;
    facilities::AssetTarget target = facilities::asset_target(our_host ? parsed.path : std::string(), host.asset_key);
    if (!target.path) return std::move(target.refusal);
    // Asset paths are absolute with a '/' first: "/C:/Users/..." names C:\Users\...
    std::filesystem::path path = *target.path;
    const std::wstring& text = path.native();
    // "/C:/Users/a.txt" has ':' at index 2, so it loses its slash and make_preferred turns it into
    // C:\Users\a.txt; "/srv/a" stays rooted. The size test guards that index.
    if (text.size() >= 3 && (text[0] == L'/' || text[0] == L'\\') && text[2] == L':') path = text.substr(1);
    // Filled in before the open, but read by answer() only when a stream comes back; a refusal
    // carries its own type.
    content_type = facilities::content_type_of(path);
    return open_local_file(path.make_preferred());
}

// The answer to a request of the asset scheme, nothing for another scheme's.
std::optional<ResourceAnswer> answer(const std::string& address, const AssetHost& host) {
    // The colon is part of the match, so a longer scheme that merely begins with the same letters
    // is left alone.
    if (!address.starts_with(std::string(kAssetScheme) + ":")) return std::nullopt;
    std::string content_type;
    auto answered = answer_for(address, host, content_type);
    if (auto* stream = std::get_if<ComPtr<IStream>>(&answered))
        return ResourceAnswer{200, header_lines(content_type, facilities::asset_headers()), std::move(*stream)};
    const AssetResponse& refusal = std::get<AssetResponse>(answered);
    return ResourceAnswer{refusal.status, header_lines(refusal.content_type, refusal.headers),
                          memory_stream(refusal.body)};
}

}  // namespace

HRESULT serve_local_files(ICoreWebView2& view, ICoreWebView2Environment& environment, AssetHost host) {
    // The handler owns the host from here on, so whatever page_location captures must stay usable
    // for as long as requests can arrive.
    return serve_resources(view, environment, std::string(kAssetScheme) + "://" + std::string(kAssetHost) + "/*",
                           [host = std::move(host)](const std::string& address) { return answer(address, host); });
}

}  // namespace orvanta::shell::win32::webview2
