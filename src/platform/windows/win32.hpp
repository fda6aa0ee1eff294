// SPDX-License-Identifier: MIT
// Private to the Windows platform layer (and its tests): the Windows headers, an owning HANDLE,
// UTF-8/UTF-16 conversion and the pieces of process start-up that are worth testing on their own.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace orvanta::platform::win32 {

// Owns a kernel HANDLE and closes it once. Both "no handle" values of the API (NULL and
// INVALID_HANDLE_VALUE) count as empty.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        if (valid()) ::CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// UTF-8 to UTF-16; invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// UTF-16 to UTF-8, or nullopt when the text holds a lone surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);

// The system's text for an error code or HRESULT, on one line; empty when it has none.
std::string system_message(DWORD code);

// The error value for a failed call, from GetLastError() taken at once.
Error last_error();
Error error_from_code(DWORD code);

// ---- Process start-up ----------------------------------------------------------------------

// One argument quoted so that CommandLineToArgvW and the C runtime's parser give it back
// unchanged: quotes only when needed, backslashes doubled only before a quote.
void append_quoted_argument(std::wstring& command_line, std::wstring_view argument);
// The full command line: the program between quotes (argv[0] is parsed without escapes, and a
// path cannot hold a quote), then each argument quoted as above.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

// An environment block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT): the `inherited`
// entries ("NAME=value", including the hidden "=C:=C:\\..." entries) minus every entry whose
// name equals one of `extra`'s names without regard to case, plus `extra`; sorted by name
// without regard to case, as Windows expects; ended by an empty entry.
// Error: a name that is empty or holds '=' or NUL, or a value that holds NUL.
Result<std::wstring> build_environment_block(const std::vector<std::wstring>& inherited,
                                             const std::vector<std::pair<std::wstring, std::wstring>>& extra);
// The entries of this process's environment, as GetEnvironmentStringsW gives them.
std::vector<std::wstring> current_environment_entries();

}  // namespace orvanta::platform::win32
