// SPDX-License-Identifier: MIT
#include "shell/win32/default_handler.hpp"

#include "platform/windows/win32.hpp"

// After windows.h, which defines the types it uses.
#include <shellapi.h>

namespace orvanta::shell::win32 {

Result<void> open_with_default_handler(const std::string& link) {
    const std::wstring wide = platform::win32::widen(link);
    const auto code = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values above 32 mean success; below, an error code of the old kind.
    if (code > 32) return {};
    return make_error("cannot open the link: " +
                      platform::win32::error_from_code(static_cast<DWORD>(code)).message);
}

}  // namespace orvanta::shell::win32
