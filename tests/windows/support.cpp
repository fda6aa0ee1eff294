// SPDX-License-Identifier: MIT
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <regex>
#include <span>
#include <sstream>
#include <stdexcept>

namespace orvanta::wintest {

using platform::win32::narrow;
using platform::win32::UniqueHandle;

TempFolder::TempFolder(const std::wstring& suffix) {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    // Process id and 64 random bits, and a folder that did not exist before: test processes
    // started together never share one (a counter would repeat in each of them).
    for (;;) {
        std::uint64_t bits = 0;
        const Result<void> drawn = platform::secure_random(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&bits), sizeof bits));
        if (!drawn) throw std::runtime_error("no random source for a temporary folder: " + drawn.error());
        // Sixteen hex digits and the terminator; the zero padding keeps the length fixed, so bits
        // of 0x2a give 000000000000002a.
        wchar_t random[17];
        std::swprintf(random, 17, L"%016llx", static_cast<unsigned long long>(bits));
        path_ = fs::path(std::wstring(base, length)) /
                (L"orvanta-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + random + suffix);
        // False means the folder was already there, and the loop draws another name. A real
        // failure, such as a missing temp folder, throws filesystem_error instead, so it cannot
        // keep the loop going.
        if (fs::create_directory(path_)) return;
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports a file that is still held open through its argument; the
    // throwing one would end the test program from inside a destructor.
    fs::remove_all(path_, ignored);
}

fs::path resource(const std::wstring& file_name) {
    const std::optional<fs::path> self = platform::current_executable();
    // Without the executable's path the bare name is left, which resolves against the current
    // directory.
    return self ? self->parent_path() / file_name : fs::path(file_name);
}

std::optional<ProbeReport> read_probe_report(const fs::path& file) {
    Result<std::string> text = platform::read_file(file);
    if (!text) return std::nullopt;
    ProbeReport report;
    std::istringstream lines(text.value());
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first tab separates kind from value, so "arg\ta\tb" yields the argument "a\tb",
        // and "arg\t" yields an empty argument that still counts. Lines with no tab or an unknown
        // kind are skipped.
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string kind = line.substr(0, tab);
        std::string value = line.substr(tab + 1);
        if (kind == "arg") report.arguments.push_back(value);
        if (kind == "cwd") report.working_directory = value;
        if (kind == "env") report.environment.push_back(value);
    }
    return report;
}

std::vector<std::string> values_named(const ProbeReport& report, const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& entry : report.environment) {
        // The search starts at 1 because Windows keeps per-drive directories in entries that begin
        // with an equals sign: "=C:=C:\work" has the name "=C:" and the value "C:\work".
        const std::size_t equals = entry.find('=', 1);
        if (equals == std::string::npos) continue;
        const std::wstring entry_name = platform::win32::widen(entry.substr(0, equals));
        const std::wstring wanted = platform::win32::widen(name);
        // An ordinal comparison does not depend on the user's locale; it takes UTF-16, hence the
        // widening of both names.
        if (::CompareStringOrdinal(entry_name.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL)
            values.push_back(entry.substr(equals + 1));
    }
    return values;
}

std::optional<DWORD> wait_for_exit(const platform::ChildProcess& process, std::chrono::milliseconds timeout) {
    const auto handle = reinterpret_cast<HANDLE>(process.native());
    // The exit code is read only once the process has ended, since GetExitCodeProcess reports
    // STILL_ACTIVE (259) for a running one. A failed wait gives nullopt just as a timeout does.
    if (::WaitForSingleObject(handle, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(handle, &code);
    return code;
}

bool has_ended(const platform::ChildProcess& process) {
    return ::WaitForSingleObject(reinterpret_cast<HANDLE>(process.native()), 0) == WAIT_OBJECT_0;
}

StartedProcess::~StartedProcess() {
    // TerminateProcess only starts the ending. The wait gives the process time to let go of its
    // files, so that folders declared before this object can be removed next.
    if (running()) {
        ::TerminateProcess(process_.get(), 99);
        ::WaitForSingleObject(process_.get(), 30'000);
    }
}

Result<void> StartedProcess::start(const fs::path& program, std::wstring command_line,
                                   const fs::path& working_directory, STARTUPINFOW& startup,
                                   bool inherit_handles, DWORD flags) {
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line buffer, so it gets this function's own copy
    // through data(), never a literal.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherit_handles, flags,
                          nullptr, working_directory.c_str(), &startup, &info))
        return platform::win32::last_error();
    ::CloseHandle(info.hThread);
    // The open handle also keeps Windows from giving the process id to another process while this
    // object lives.
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
    return {};
}

std::optional<DWORD> StartedProcess::wait_for_exit(DWORD milliseconds) const {
    if (::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool deliver_console_event(HANDLE process, DWORD event) {
    FARPROC routine = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (routine == nullptr) routine = ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (routine == nullptr) return false;
    // The event number (CTRL_C_EVENT is 0, CTRL_BREAK_EVENT is 1) travels as the thread's
    // parameter itself, not as a pointer to memory that the other process could not read.
    UniqueHandle thread(::CreateRemoteThread(
        process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
        reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr));
    // True says only that the thread was started. The handlers run later in the other process, so
    // a caller has to wait for their effect.
    return thread.valid();
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    Result<std::string> text = platform::read_file(file);
    if (!text) return lines;
    std::istringstream in(text.value());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool has_line(const fs::path& file, const std::string& wanted) {
    const std::vector<std::string> lines = lines_of(file);
    // Whole lines are compared: "ready" matches neither "ready now" nor "ready\r".
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

namespace {
std::optional<std::wstring> read_variable(const std::wstring& name) {
    const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    // The first call counts the terminator and the second does not: for the value "abc" they
    // return 4 and 3, and the resize drops the extra character.
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return value;
}
}  // namespace

// The old value is read in the initializer list, before the body overwrites it. This relies on
// name_ being declared ahead of previous_, as members are initialized in declaration order.
ScopedVariable::ScopedVariable(std::wstring name, std::optional<std::wstring> value)
    : name_(std::move(name)), previous_(read_variable(name_)) {
    ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

// An empty previous value is restored as empty, while nullopt removes the variable. Objects for
// the same name must go away in reverse order of creation, as locals do.
ScopedVariable::~ScopedVariable() {
    ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // HasFatalFailure().
    ASSERT_TRUE(handle.valid()) << "cannot create " << narrow(file.native());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

namespace {
// Winsock is started once for the test program and never stopped: servers come and go.
void start_winsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
}  // namespace

LoopbackServer::LoopbackServer(std::string response, unsigned short port) : response_(std::move(response)) {
    start_winsock();
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (port != 0) {
        // A fixed port may still have connections of an earlier test in TIME_WAIT.
        const BOOL reuse = TRUE;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                     sizeof reuse);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    // With port 0 the system picks a free port at bind, and getsockname reads back which one.
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the listener and the response from its first step.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag releases a connection that is being held open, and closing the listener releases
    // accept(). The join must come before the members that serve() uses are destroyed.
    stopping_ = true;
    ::closesocket(listener_);  // ends accept()
    thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://localhost:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::serve() {
    while (!stopping_) {
        const SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::string head;
        char buffer[1024];
        // The whole head is searched after each read, so a blank line split between two reads is
        // still found. A client that closes early has its partial head recorded.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        {
            // Recorded before the answer goes out, so a client that has its response can count on
            // requests() containing it. The block ends the lock before a connection may be held
            // for long.
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
        }
        // Holding a connection occupies the only serving thread: later clients wait in the listen
        // queue and are not recorded.
        if (response_.empty()) {
            while (!stopping_) ::Sleep(20);
        } else {
            ::send(client, response_.data(), static_cast<int>(response_.size()), 0);
            ::shutdown(client, SD_SEND);
        }
        ::closesocket(client);
    }
}

std::size_t stop_requests_since(LoopbackServer& server, std::size_t before) {
    const std::vector<std::string> requests = server.requests();
    std::size_t stops = 0;
    // `before` is an earlier requests().size(): with 2 before and 5 now, indexes 2 to 4 are
    // examined.
    for (std::size_t n = before; n < requests.size(); ++n) {
        if (requests[n].starts_with("POST /api/shutdown HTTP/1.1\r\n")) ++stops;
    }
    return stops;
}

std::string response_with_status(int status, const std::string& extra_headers) {
    // Each extra header brings its own CRLF, so the CRLF before "ok" forms the blank line that
    // ends the head. Content-Length has to follow any change of the body.
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: 2\r\nConnection: close\r\n" +
           extra_headers + "\r\nok";
}

bool has_os_error_form(const std::string& text, int code) {
    // The opening bracket is part of the suffix, so code 5 does not match "(os error 15)".
    return has_os_error_form(text) && text.ends_with(" (os error " + std::to_string(code) + ")");
}

bool has_os_error_form(const std::string& text) {
    // Some text must come before exactly one space: "Access is denied. (os error 5)" passes, "(os
    // error 5)" alone does not.
    static const std::regex form(R"(^[^\r\n]*[^\s] \(os error -?[0-9]+\)$)");
    return std::regex_match(text, form);
}

}  // namespace orvanta::wintest
