// SPDX-License-Identifier: MIT
// Test resource: a child program that shows the tests what it was given.
//   windows_probe report <file> [arguments...]  writes "arg\t", "cwd\t" and "env\t" lines (UTF-8)
//   windows_probe echo <text>                   writes <text> and a line break to standard output
//   windows_probe exit <code>                   ends with that exit code
//   windows_probe listen <port>                 listens on 127.0.0.1 and [::1] at <port> (where it
//                                               can) until it is ended
//   windows_probe leave <port>                  starts "listen <port>" as a new process, waits
//                                               until it listens, and ends: a server left behind
//   windows_probe exit-now <code>               ends through exit_now, with an exit handler and a
//                                               static destructor that would write if they ran
//   windows_probe                               as the analysis server is started (no arguments):
//                                               writes the report to probe-report.txt in its
//                                               working folder, then runs until it is ended
// Arguments are parsed with CommandLineToArgvW, the rule a Windows program's runtime follows.

// Winsock 2 before windows.h, which could bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/port_owner.hpp"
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

bool listen_on(int family, unsigned short port) {
    const SOCKET socket = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return false;
    sockaddr_storage storage{};
    int size = 0;
    if (family == AF_INET) {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        size = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_port = ::htons(port);
        address.sin6_addr = in6addr_loopback;
        size = sizeof address;
    }
    return ::bind(socket, reinterpret_cast<sockaddr*>(&storage), size) == 0 && ::listen(socket, 4) == 0;
}

int listen_until_ended(unsigned short port) {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0 || !listen_on(AF_INET, port)) return 3;
    listen_on(AF_INET6, port);  // Wine cannot listen on IPv6
    ::Sleep(10 * 60 * 1000);  // a bound, so that a test that dies early leaves nothing behind for long
    return 0;
}

int leave_a_listener(const std::wstring& port) {
    LaunchSettings settings;
    settings.program = *current_executable();
    settings.arguments = {"listen", win32::narrow(port)};
    auto started = start_process(settings);
    if (!started) return 2;
    const auto number = static_cast<std::uint16_t>(std::stoi(port));
    for (int tries = 0; tries < 3000 && port_listeners(number).listeners.empty(); ++tries) ::Sleep(10);
    return 0;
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
    if (args.size() == 3 && args[1] == L"listen") return listen_until_ended(static_cast<unsigned short>(std::stoi(args[2])));
    if (args.size() == 3 && args[1] == L"leave") return leave_a_listener(args[2]);
    return 64;
}
