// SPDX-License-Identifier: MIT
// Windows: text, errors, standard streams, environment, randomness, time, process exit.
// Everything inside is UTF-16; UTF-8 exists only at the boundary of the platform layer.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

// After windows.h, which defines the types it uses.
#include <bcrypt.h>

namespace orvanta::platform {

namespace win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The API takes int lengths; texts beyond 2 GiB do not cross this boundary.
    const int length = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    return wide;
}

namespace {
std::optional<std::string> to_utf8(std::wstring_view utf16, DWORD flags) {
    if (utf16.empty()) return std::string();
    const int length = static_cast<int>(std::min<std::size_t>(utf16.size(), INT_MAX));
    const int needed = ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}
}  // namespace

std::string narrow(std::wstring_view utf16) { return to_utf8(utf16, 0).value_or(std::string()); }

std::optional<std::string> narrow_strict(std::wstring_view utf16) { return to_utf8(utf16, WC_ERR_INVALID_CHARS); }

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (length > 0 && buffer != nullptr) message.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    // System messages end with "\r\n" (some with a space before), which would split a log line
    // and a page's error text.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return narrow(message);
}

Error last_error() { return error_from_code(::GetLastError()); }

Error error_from_code(DWORD code) { return Error{system_error_text(static_cast<int>(code))}; }

}  // namespace win32

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(win32::widen(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return win32::narrow(path.native()); }

int last_error_code() { return static_cast<int>(::GetLastError()); }

std::string system_error_text(int code) {
    std::string text = win32::system_message(static_cast<DWORD>(code));
    if (text.empty()) text = "Unknown error";
    return text + " (os error " + std::to_string(code) + ")";
}

namespace {

// A console shows WriteFile's bytes in its own code page; UTF-16 through WriteConsoleW keeps
// the accents and check marks of the log lines. Redirected output (the usual case for a
// windowed program) gets the UTF-8 bytes unchanged.
bool write_console(HANDLE handle, std::string_view bytes) {
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode)) return false;
    std::wstring wide = win32::widen(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16 * 1024));
        // Never split a surrogate pair between two writes.
        if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
        if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0) break;
        rest.remove_prefix(written);
    }
    return true;
}

// A windowed program started from a console gets no standard handles: the console stays its
// parent's. It borrows that console, once, for the streams it lacks, so the log lines show where
// the user started it. Started otherwise (no console, or redirected output) nothing changes.
HANDLE standard_handle(StandardStream stream) {
    const DWORD which = stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return handle;
    static std::once_flag attach;
    std::call_once(attach, [] {
        if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
        const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) return;
        for (const DWORD missing : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            const HANDLE current = ::GetStdHandle(missing);
            if (current == nullptr || current == INVALID_HANDLE_VALUE) ::SetStdHandle(missing, console);
        }
    });
    return ::GetStdHandle(which);
}

}  // namespace

void write_standard(StandardStream stream, std::string_view bytes) {
    const HANDLE handle = standard_handle(stream);
    // A windowed program started without redirection and without a console has no standard
    // handles at all.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (write_console(handle, bytes)) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = win32::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        // A variable set to the empty text gives 0 too, but leaves the error untouched.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return win32::narrow_strict(value);
        }
        value.assign(length, L'\0');  // too small: `length` includes the terminating NUL
    }
}

Result<void> secure_random(std::span<std::uint8_t> out) {
    // BCryptGenRandom rejects a zero length (Wine answers STATUS_INVALID_PARAMETER).
    while (!out.empty()) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), ULONG_MAX));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
            return Error{std::string("BCryptGenRandom failed with status ") + code};
        }
        out = out.subspan(chunk);
    }
    return {};
}

void sleep_ms(unsigned milliseconds) { ::Sleep(milliseconds); }

void exit_now(int status) {
    // Not ExitProcess: it detaches the DLLs, and the C runtime DLL may then run the exit
    // handlers and static destructors. Terminating ourselves runs nothing; our output is never
    // buffered, so nothing is lost.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));  // only when termination was refused
}

}  // namespace orvanta::platform
