// SPDX-License-Identifier: MIT
// A real shell under the test display, with compiled-in test pages, real loopback HTTP servers
// and a page command "report" through which pages hand their findings back to the test.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace orvanta::shell::testing {

// The policy the compiled-in test pages are served with; the same shape as the product's.
inline constexpr const char* kTestPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self'; font-src 'self' data:";

// A loopback HTTP server on an ephemeral port of 127.0.0.1. It serves the pages put into it
// and takes findings at POST /report (pages that may not use the bridge report this way).
class PageServer {
public:
    using ReportSink = std::function<void(nlohmann::json)>;
    explicit PageServer(ReportSink sink);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Serves `html` at GET `path`; after `delay` when given, so a navigation to it stays in
    // progress for that long.
    void put(const std::string& path, std::string html,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Serves `body` at GET `path` as `content_type`, with extra headers (a download, a file).
    void put_file(const std::string& path, std::string body, std::string content_type,
                  std::map<std::string, std::string> headers = {});
    // The paths of the GET requests received so far, in order (found or not).
    std::vector<std::string> requested() const;
    // Answers GET `path` with a 302 to `target`.
    void put_redirect(const std::string& path, std::string target);
    int port() const { return port_; }
    // "http://<host>:<port><path>"
    std::string url(const std::string& host, const std::string& path) const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    struct Page {
        std::string html;
        std::chrono::milliseconds delay{0};
        std::string redirect;
        std::string content_type = "text/html; charset=utf-8";
        std::map<std::string, std::string> headers;
    };
    std::vector<std::string> requested_;
    std::map<std::string, Page> pages_;
};

// Builds and runs a shell; stops it when the expected number of findings arrived or the
// deadline passed (then `timed_out` is set and the test fails on missing findings).
class ShellRun {
public:
    ShellRun();

    ShellConfig config;
    std::map<std::string, CompiledPage> compiled_pages;  // "/path" -> page
    void add_page(const std::string& path, std::string html, std::string hash = "");
    // Page commands other than "report"; by default "command <name> not found".
    std::function<CommandResult(const std::string&, const nlohmann::json&)> commands;

    void add_window(const std::string& label, const std::string& page, bool visible = true);
    // Runs until `expected` findings arrived (then closes every window) or the deadline.
    // Returns build_shell's error text, or "" when the shell ran.
    std::string run(std::size_t expected, std::chrono::seconds deadline = std::chrono::seconds(30));

    void add_report(nlohmann::json report);
    std::vector<nlohmann::json> reports() const;
    // The first report whose "name" field is `name`; null when none.
    nlohmann::json report(const std::string& name) const;
    Application* app() const { return app_; }
    bool timed_out() const { return timed_out_; }
    int exit_code() const { return exit_code_; }
    // Closes every window; safe from any thread.
    void finish();
    // Windows made outside config.windows (e.g. by the set-up hook) that finish() must close.
    void track(WindowHandle handle);

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> reports_;
    std::size_t expected_ = 0;
    std::vector<WindowHandle> handles_;
    Application* app_ = nullptr;
    std::atomic<bool> timed_out_{false};
    std::atomic<bool> finished_{false};
    int exit_code_ = -1;
};

// The base64 SHA-256 of `text` in the form a policy source takes: "sha256-…".
std::string script_hash(const std::string& text);

}  // namespace orvanta::shell::testing
