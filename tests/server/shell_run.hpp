// SPDX-License-Identifier: MIT
// The real program under the test display, run from a copy in a temp folder with the fake
// analysis server beside it, and the X11 helper that looks at its windows as a user would.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child.hpp"
#include "fake_report.hpp"
#include "script_file.hpp"

namespace orvanta::testing {

using Lines = std::vector<std::string>;

inline constexpr const char* kLongName = "orvanta_backend-x86_64-unknown-linux-gnu";
inline constexpr auto kPatience = std::chrono::seconds(60);

// The program under test: the build's own, or another build's (ORVANTA_E2E_PROGRAM), so that the
// same tests can be pointed at an older program to see them fail there.
inline std::filesystem::path program_under_test() {
    const char* other = std::getenv("ORVANTA_E2E_PROGRAM");
    return other != nullptr && *other != '\0' ? std::filesystem::path(other)
                                              : std::filesystem::path(ORVANTA_PROGRAM);
}

struct X11Window {
    unsigned long id = 0;
    bool viewable = false;
    std::string size;  // "500x350"
};

// Runs the X11 helper; `display` empty: the test's own display.
inline std::string x11_helper(const std::string& arguments, const std::string& display = {}) {
    const std::string command = (display.empty() ? "" : "DISPLAY=" + display + " ") + "/usr/bin/python3 " +
                                X11_HELPER + " " + arguments;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

inline std::vector<X11Window> windows_of(pid_t pid, const std::string& display = {}) {
    std::vector<X11Window> windows;
    const std::string text = x11_helper("list " + std::to_string(pid), display);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        X11Window window;
        int viewable = 0;
        char size[64] = {};
        if (std::sscanf(line.c_str(), "%lu %d %63s", &window.id, &viewable, size) == 3) {
            window.viewable = viewable != 0;
            window.size = size;
            windows.push_back(window);
        }
    }
    return windows;
}

inline std::vector<X11Window> viewable_windows(pid_t pid, const std::string& display = {}) {
    std::vector<X11Window> viewable;
    for (const auto& window : windows_of(pid, display)) {
        if (window.viewable) viewable.push_back(window);
    }
    return viewable;
}

inline bool contains_in_order(const Lines& lines, const Lines& expected) {
    std::size_t next = 0;
    for (const auto& line : lines) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

inline std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

inline std::size_t count_of(const Lines& lines, const std::string& wanted) {
    std::size_t count = 0;
    for (const auto& line : lines) count += line == wanted ? 1 : 0;
    return count;
}

struct ShellOptions {
    bool with_server = true;
    std::string health = "200";
    // Added to the shell's (and so the server's) environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // The server is a script whose "#!" line names the fake server: the kernel runs the fake
    // server for it, as it runs Python for a packaged application.
    bool script_server = false;
};

// Another program on 127.0.0.1:8001 (or `host`): answers every request with `status` and records
// each one as "<METHOD> <path>".
class PortHolder {
public:
    explicit PortHolder(int status, const char* host = "127.0.0.1") {
        server_.set_socket_options([](socket_t socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            // Its connections (which inherit this) are reset when closed rather than left in
            // TIME-WAIT, where they would keep the address busy for the tests after this one.
            const linger reset{1, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        });
        server_.set_pre_routing_handler(
            [this, status](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request.method + " " + request.path);
                }
                response.status = status;
                response.set_content("<html><body>another program</body></html>", "text/html");
                return httplib::Server::HandlerResponse::Handled;
            });
        bound_ = server_.bind_to_port(host, 8001);
        if (!bound_) return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing until the loop runs: a test that ends at once would otherwise leave
        // the destructor joining a server that never ends.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PortHolder() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool bound() const { return bound_; }
    Lines requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    bool bound_ = false;
    mutable std::mutex mutex_;
    Lines requests_;
};

// One run of a copy of the shell. The destructor ends whatever is left, by process id.
class ShellRun {
public:
    explicit ShellRun(const ShellOptions& options) {
        std::filesystem::copy_file(program_under_test(), program());
        if (options.with_server) {
            std::filesystem::create_directories(server_folder());
            if (options.script_server)
                write_script(server_folder() / kLongName, FAKE_SERVER);
            else
                std::filesystem::copy_file(FAKE_SERVER, server_folder() / kLongName);
        }
        std::filesystem::create_directories(folder_.path() / "output");
        std::vector<std::pair<std::string, std::string>> environment{
            {"LOCALAPPDATA", folder_.path().string()},
            {"ORVANTA_FAKE_REPORT", report().string()},
            {"ORVANTA_FAKE_PORT", "8001"},
            {"ORVANTA_FAKE_HEALTH", options.health}};
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        run_ = start_child(program(), {}, environment, folder_.path() / "output");
    }
    explicit ShellRun(bool with_server, const std::string& health = "200")
        : ShellRun(ShellOptions{with_server, health, {}, false}) {}
    ~ShellRun() {
        if (run_.pid > 0) wait_child(run_, std::chrono::milliseconds(0));
        const std::string server = report_value(report(), "pid");
        if (!server.empty()) ::kill(std::stoi(server), SIGKILL);
    }
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    std::filesystem::path app_dir() const { return folder_.path(); }
    std::filesystem::path program() const { return folder_.path() / "orvanta"; }
    std::filesystem::path server_folder() const { return folder_.path() / "binaries" / "backend"; }
    std::filesystem::path report() const { return folder_.path() / "report.txt"; }
    pid_t pid() const { return run_.pid; }
    Lines out() const { return read_lines(run_.stdout_path); }
    Lines err() const { return read_lines(run_.stderr_path); }
    std::string all_output() const { return read_text(run_.stdout_path) + read_text(run_.stderr_path); }
    int wait_end() { return wait_child(run_, kPatience); }
    // The server's process id as it reported it, or 0.
    pid_t server_pid() const {
        const std::string pid = report_value(report(), "pid");
        return pid.empty() ? 0 : static_cast<pid_t>(std::stoi(pid));
    }

    // The splash window alone on screen: 500 × 350, the main window not viewable.
    bool only_splash_visible(const std::string& display = {}) const {
        const auto windows = viewable_windows(run_.pid, display);
        return windows.size() == 1 && windows.front().size == "500x350";
    }
    std::optional<X11Window> only_main_visible(const std::string& display = {}) const {
        const auto windows = viewable_windows(run_.pid, display);
        if (windows.size() != 1 || windows.front().size == "500x350") return std::nullopt;
        return windows.front();
    }

private:
    TempFolder folder_;
    ChildRun run_;
};

}  // namespace orvanta::testing
