// SPDX-License-Identifier: MIT
// Helpers for the Windows tests: temp folders, the test resources, the probe's report, polling
// with a deadline, environment variables set for one test.
#pragma once

// Winsock 2 before windows.h could bring in the old winsock.h.
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::wintest {

namespace fs = std::filesystem;

// A fresh folder under the user's temp folder whose name ends with `suffix` (may be non-ASCII),
// removed with its content when the object goes away.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& suffix = L"");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A test resource built beside the running test executable (windows_probe.exe, ...).
fs::path resource(const std::wstring& file_name);

// What windows_probe's "report" wrote.
struct ProbeReport {
    std::vector<std::string> arguments;
    std::string working_directory;
    std::vector<std::string> environment;  // "NAME=value" entries, in the order the child saw them
};
std::optional<ProbeReport> read_probe_report(const fs::path& file);
// The values of every entry whose name equals `name` without regard to case.
std::vector<std::string> values_named(const ProbeReport& report, const std::string& name);

// Polls every 20 ms until `condition` holds or `timeout` passes; the last answer of `condition`.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        ::Sleep(20);
    }
    return true;
}

// Waits (with a generous deadline) for the process to end; its exit code, or nullopt when it
// was still running at the deadline.
std::optional<DWORD> wait_for_exit(const platform::ChildProcess& process,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
bool has_ended(const platform::ChildProcess& process);

// A process this test started with CreateProcessW. Ended (exit code 99) when the object goes away
// while it still runs, so a failed test leaves nothing behind: declare it after anything the
// process uses (its folders), so it goes first.
class StartedProcess {
public:
    StartedProcess() = default;
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    // Starts `program` with the full `command_line`, in `working_directory`, with this process's
    // environment; the failed call's error, taken at once.
    Result<void> start(const fs::path& program, std::wstring command_line, const fs::path& working_directory,
                       STARTUPINFOW& startup, bool inherit_handles = false, DWORD flags = 0);

    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    bool running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    // Its exit code, or nullopt when it still runs after `milliseconds`.
    std::optional<DWORD> wait_for_exit(DWORD milliseconds = 60'000) const;

private:
    platform::win32::UniqueHandle process_;
    DWORD id_ = 0;
};

// A console control event, delivered as Windows itself delivers one: a thread started in the
// process at the system's CtrlRoutine, which calls the handlers. (GenerateConsoleCtrlEvent would
// be the natural way, but under Wine 8 it fails with ERROR_INVALID_HANDLE.) System libraries sit
// at the same address in every process, so this process's address of CtrlRoutine is the child's.
bool deliver_console_event(HANDLE process, DWORD event);

// The lines of a text file (none when it cannot be read), and whether one of them is `wanted`.
std::vector<std::string> lines_of(const fs::path& file);
bool has_line(const fs::path& file, const std::string& wanted);

// Sets (or with nullopt removes) a variable of this process for the object's lifetime, then
// puts the previous state back.
class ScopedVariable {
public:
    ScopedVariable(std::wstring name, std::optional<std::wstring> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

// Writes raw bytes with plain Win32 calls, independent of the code under test.
void write_bytes(const fs::path& file, std::string_view bytes);

// Listens on 127.0.0.1 on a free port (or on `port`), one connection at a time. Each connection's request head
// is recorded and answered with `response`; with an empty `response` the connection is held
// open without an answer until the server goes away.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string response, unsigned short port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned short port() const { return port_; }
    // "http://localhost:<port><path>"
    std::string url(const std::string& path) const;
    std::vector<std::string> requests();

private:
    void serve();

    std::string response_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// How many of the requests `server` received after its first `before` ones are
// POST /api/shutdown, the server's stop request.
std::size_t stop_requests_since(LoopbackServer& server, std::size_t before);

// "HTTP/1.1 <status> ..." with a two-byte body and `extra_headers` (each ending with CRLF).
std::string response_with_status(int status, const std::string& extra_headers = "");

// "<something> (os error <code>)" with no line break anywhere.
bool has_os_error_form(const std::string& text, int code);
bool has_os_error_form(const std::string& text);

}  // namespace orvanta::wintest
