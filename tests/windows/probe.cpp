// SPDX-License-Identifier: MIT
// Test resource: a child program that shows the tests what it was given.
//   windows_probe report <file> [arguments...]  writes "arg\t", "cwd\t" and "env\t" lines (UTF-8)
//   windows_probe echo <text>                   writes <text> and a line break to standard output
//   windows_probe exit <code>                   ends with that exit code
//   windows_probe exit-now <code>               ends through exit_now, with an exit handler and a
//                                               static destructor that would write if they ran
//   windows_probe                               as the analysis server is started (no arguments):
//                                               writes the report to probe-report.txt in its
//                                               working folder, then runs until it is ended
// Arguments are parsed with CommandLineToArgvW, the rule a Windows program's runtime follows.

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

// After windows.h, which defines the types it uses.
#include <shellapi.h>

using namespace orvanta::platform;

namespace {

std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    for (int i = 0; i < count; ++i) result.emplace_back(parsed[i]);
    ::LocalFree(parsed);
    return result;
}

std::wstring current_directory() {
    std::wstring folder(::GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

int report(const std::filesystem::path& file, const std::vector<std::wstring>& arguments) {
    std::string text;
    for (const std::wstring& argument : arguments) text += "arg\t" + win32::narrow(argument) + "\n";
    text += "cwd\t" + win32::narrow(current_directory()) + "\n";
    for (const std::wstring& entry : win32::current_environment_entries()) text += "env\t" + win32::narrow(entry) + "\n";
    // Atomic, so a test polling for the file never sees half of it.
    return write_file_atomic(file, text) ? 0 : 2;
}

}  // namespace

// Armed only for "exit-now": the other modes end normally, which runs it.
struct WritesWhenDestroyed {
    bool armed = false;
    ~WritesWhenDestroyed() {
        if (armed) write_standard(StandardStream::Output, "static destructor ran\n");
    }
} writes_when_destroyed;

int main() {
    const std::vector<std::wstring> args = arguments();
    if (args.size() == 3 && args[1] == L"exit-now") {
        writes_when_destroyed.armed = true;
        std::atexit([] { write_standard(StandardStream::Output, "exit handler ran\n"); });
        write_standard(StandardStream::Output, "ending\n");
        exit_now(std::stoi(args[2]));
    }
    if (args.size() >= 3 && args[1] == L"report")
        return report(std::filesystem::path(args[2]), std::vector<std::wstring>(args.begin() + 3, args.end()));
    if (args.size() == 1) {
        if (report(std::filesystem::path(L"probe-report.txt"), {}) != 0) return 2;
        ::Sleep(10 * 60 * 1000);  // a bound, so that a test that dies early leaves nothing behind for long
        return 0;
    }
    if (args.size() == 3 && args[1] == L"echo") {
        write_standard(StandardStream::Output, win32::narrow(args[2]) + "\n");
        return 0;
    }
    if (args.size() == 3 && args[1] == L"exit") return std::stoi(args[2]);
    return 64;
}
