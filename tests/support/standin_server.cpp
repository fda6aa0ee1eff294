// SPDX-License-Identifier: MIT
#include "standin_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace orvanta::testing {

void EventLog::record(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::ofstream(file_, std::ios::app | std::ios::binary) << line << '\n' << std::flush;
}

std::filesystem::path folder_named_by(const char* variable) {
    const char* named = std::getenv(variable);
    return named != nullptr ? std::filesystem::path(named) : std::filesystem::current_path();
}

void write_pid_file(const std::filesystem::path& folder) {
    std::ofstream(folder / "server.pid") << ::getpid() << '\n';
}

int serve_on_port_8001(httplib::Server& server, EventLog& log, StopRequest stop) {
    // Address reuse but not port sharing: with another server already on the port, listening
    // must fail rather than split the connections between the two.
    server.set_socket_options([](socket_t sock) {
        // Setting this callback replaces the library's default socket options, so SO_REUSEADDR is
        // the one option set here.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    server.Post("/record", [&log](const httplib::Request& request, httplib::Response& response) {
        log.record(request.body);
        response.status = 204;
    });
    server.Post("/api/shutdown", [&server, &log, stop](const httplib::Request&, httplib::Response& response) {
        if (stop == StopRequest::Logged) log.record("shutdown request");
        response.set_content("bye", "text/plain");
        server.stop();
    });
    // The detached thread ends the process with _Exit, which runs no destructors and so cannot
    // wait on a stuck handler.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(4));
        std::_Exit(2);
    }).detach();
    if (!server.listen("127.0.0.1", 8001)) {
        log.record("cannot listen on port 8001");
        return 1;
    }
    return 0;
}

}  // namespace orvanta::testing
