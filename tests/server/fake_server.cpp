// SPDX-License-Identifier: MIT
// A stand-in analysis server for the tests. It reports what it was started with to the file
// named by ORVANTA_FAKE_REPORT, one "key=value" line each (among them "fds=": the descriptors it
// was started with, from /proc/self/fd), then:
//   ORVANTA_FAKE_EXIT=<n>: exits at once with status n;
//   ORVANTA_FAKE_KILL_NAME=<name>: ends every process named <name>, reports "survived", exits;
//   ORVANTA_FAKE_PORT=<n>: serves HTTP on 127.0.0.1:<n> (0: any free port, reported as port=):
//     GET /health answers ORVANTA_FAKE_HEALTH (default 200), GET / a small page,
//     POST /api/shutdown is reported as "shutdown" and answered (after ORVANTA_FAKE_SHUTDOWN_DELAY_MS,
//     default 0); the server keeps running;
//     with ORVANTA_FAKE_LISTEN_AFTER=<file>: binds only once that file exists;
//     with ORVANTA_FAKE_FORK=1: serves from a child of its own (reported as listener=<pid>), as
//     one-file packers do, and exits with that child's status (the child ends with it);
//     with ORVANTA_FAKE_RELAUNCH=<file>: the first page served (while that file does not exist,
//     which it then creates) asks the shell to start again through its relaunch_app command;
//   otherwise it sleeps until it is killed.
#include <dirent.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace {

void report(const std::string& line) {
    const char* path = std::getenv("ORVANTA_FAKE_REPORT");
    if (path == nullptr) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// The open descriptors, in increasing order, without the one that reads the list itself.
std::string open_descriptors() {
    std::vector<int> descriptors;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != ::dirfd(folder)) descriptors.push_back(fd);
        }
        ::closedir(folder);
    }
    std::sort(descriptors.begin(), descriptors.end());
    std::string text;
    for (const int fd : descriptors) text += (text.empty() ? "" : ",") + std::to_string(fd);
    return text;
}

// The page script that asks for a relaunch, once per marker file.
std::string relaunch_script() {
    const char* marker = std::getenv("ORVANTA_FAKE_RELAUNCH");
    if (marker == nullptr || std::filesystem::exists(marker)) return {};
    if (FILE* file = std::fopen(marker, "w")) std::fclose(file);
    report("relaunch asked");
    return "<script>addEventListener('load', () => window.orvanta.invoke('relaunch_app'));</script>";
}

void wait_for_file(const char* path) {
    while (!std::filesystem::exists(path)) orvanta::platform::sleep_ms(10);
}

int serve(int port, int health_status) {
    httplib::Server server;
    // cpp-httplib's default, SO_REUSEPORT, would let a second server share the port unnoticed;
    // SO_REUSEADDR alone still allows a quick restart but refuses a port that is in use.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
        report("health");
        response.status = health_status;
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        report("get /");
        response.set_content(
            "<!DOCTYPE html><html><head><title>Fake analysis server</title></head>"
            "<body><h1>Fake analysis server</h1>" + relaunch_script() + "</body></html>",
            "text/html; charset=utf-8");
    });
    server.Post("/api/shutdown", [](const httplib::Request& request, httplib::Response& response) {
        report("shutdown body=" + std::to_string(request.body.size()));
        if (const char* delay = std::getenv("ORVANTA_FAKE_SHUTDOWN_DELAY_MS")) {
            orvanta::platform::sleep_ms(static_cast<unsigned>(std::atoi(delay)));
        }
        response.set_content("{\"status\":\"stopping\"}", "application/json");
    });
    if (const char* go = std::getenv("ORVANTA_FAKE_LISTEN_AFTER")) wait_for_file(go);
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        report("bind failed");
        return 3;
    }
    report("port=" + std::to_string(bound));
    return server.listen_after_bind() ? 0 : 4;
}

pid_t listener = 0;

// True in the parent, which has a child serving; the child goes on to serve itself.
bool serve_from_child() {
    listener = ::fork();
    if (listener != 0) return true;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a killed parent leaves no server behind
    report("listener=" + std::to_string(::getpid()));
    return false;
}

// Waits for the serving child and ends as it did.
int run_as_bootloader() {
    int status = 0;
    while (::waitpid(listener, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    (void)argv;
    const std::string descriptors = open_descriptors();  // before anything here opens one
    report("pid=" + std::to_string(getpid()));
    report("token=" + environment_or("ORVANTA_SECURITY_TOKEN", "<unset>"));
    report("cwd=" + std::filesystem::current_path().string());
    report("argc=" + std::to_string(argc));
    report("fds=" + descriptors);

    if (const char* status = std::getenv("ORVANTA_FAKE_EXIT")) return std::atoi(status);

    if (const char* name = std::getenv("ORVANTA_FAKE_KILL_NAME")) {
        orvanta::platform::kill_by_image_name(name);
        report("survived");
        return 0;
    }
    if (const char* port = std::getenv("ORVANTA_FAKE_PORT")) {
        if (std::getenv("ORVANTA_FAKE_FORK") != nullptr && serve_from_child()) return run_as_bootloader();
        return serve(std::atoi(port), std::atoi(environment_or("ORVANTA_FAKE_HEALTH", "200").c_str()));
    }
    report("sleeping");
    for (;;) pause();
}
