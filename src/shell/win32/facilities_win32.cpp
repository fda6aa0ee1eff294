// SPDX-License-Identifier: MIT
// Registers the built-in facilities; links open with the system's default handler.
#include <utility>

#include "shell/facilities/shared_tables.hpp"
#include "shell/win32/backend_win32.hpp"

// After windows.h, which defines the types it uses.
#include <shellapi.h>

namespace orvanta::shell::win32 {

namespace {

// Only links that passed the link pattern get here; "open" hands them to their registered handler.
Result<void> open_with_default_handler(const std::string& link) {
    const std::wstring wide = platform::win32::widen(link);
    const auto code = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values above 32 mean success; below, an error code of the old kind.
    if (code > 32) return {};
    return make_error("cannot open the link: " +
                      platform::win32::error_from_code(static_cast<DWORD>(code)).message);
}

}  // namespace

void install_facilities(bridge::Dispatcher& dispatcher, const ShellConfig& config) {
    facilities::install(dispatcher, facilities::shared_tables(config, open_with_default_handler));
}

}  // namespace orvanta::shell::win32
