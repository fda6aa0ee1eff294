// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "testkit.hpp"

namespace orvanta::testkit {

namespace {
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}
}  // namespace

// Both the C runtime's copy and the process environment: code may read either.
// _putenv_s with an empty value would remove the variable, so the empty text is set natively.
void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        if (!value->empty()) _putenv_s(name.c_str(), value->c_str());
        SetEnvironmentVariableW(wide(name).c_str(), wide(*value).c_str());
    } else {
        _putenv_s(name.c_str(), "");
        SetEnvironmentVariableW(wide(name).c_str(), nullptr);
    }
}

CapturedOutput::CapturedOutput() {
    std::fflush(stdout);
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"orv", 0, name);
    file_ = name;
    const int fd = _wopen(name, _O_WRONLY | _O_BINARY | _O_TRUNC);
    saved_fd_ = _dup(1);
    _dup2(fd, 1);  // also points STD_OUTPUT_HANDLE at the file
    _close(fd);
}

CapturedOutput::~CapturedOutput() { finish(); }

std::string CapturedOutput::finish() {
    if (finished_) return {};
    finished_ = true;
    std::fflush(stdout);
    _dup2(saved_fd_, 1);
    _close(saved_fd_);
    std::string text = read_bytes(file_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    return text;
}

unsigned long process_id() { return ::GetCurrentProcessId(); }

ErrorCodes error_codes() {
    // A file in the way: the folder under it is "path not found", so its parent is created next,
    // which the file already occupies.
    return {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ALREADY_EXISTS, ERROR_ACCESS_DENIED};
}

}  // namespace orvanta::testkit
