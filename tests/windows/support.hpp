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

// "HTTP/1.1 <status> ..." with a two-byte body and `extra_headers` (each ending with CRLF).
std::string response_with_status(int status, const std::string& extra_headers = "");

// "<something> (os error <code>)" with no line break anywhere.
bool has_os_error_form(const std::string& text, int code);
bool has_os_error_form(const std::string& text);

}  // namespace orvanta::wintest
