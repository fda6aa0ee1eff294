// SPDX-License-Identifier: MIT
// A stand-in analysis server for the hostile-input tests: on localhost:8001 it answers the health
// check, serves at "/" the page in the file named by ORVANTA_HOSTILE_PAGE (the attack the test
// wants the real program's main window to run), appends every POST /record body as one line to
// "records.log" in the folder named by ORVANTA_HOSTILE_DIR, and stops on /api/shutdown. Its
// process id goes to "server.pid" there. It ends by itself after a few minutes so that a failed
// test cannot leave it behind.
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::filesystem::path from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::mutex records_mutex;

void record(const std::string& line) {
    std::lock_guard lock(records_mutex);
    std::ofstream(from_environment("ORVANTA_HOSTILE_DIR") / "records.log", std::ios::app | std::ios::binary)
        << line << '\n'
        << std::flush;
}

}  // namespace

int main() {
    std::ofstream(from_environment("ORVANTA_HOSTILE_DIR") / "server.pid") << ::getpid() << '\n';
    std::ifstream page_file(from_environment("ORVANTA_HOSTILE_PAGE"), std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(page_file), std::istreambuf_iterator<char>()};
    httplib::Server server;
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    server.Get("/", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    server.Post("/record", [](const httplib::Request& request, httplib::Response& response) {
        record(request.body);
        response.status = 204;
    });
    server.Post("/api/shutdown", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_content("bye", "text/plain");
        server.stop();
    });
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(4));
        std::_Exit(2);
    }).detach();
    if (!server.listen("127.0.0.1", 8001)) {
        record("cannot listen on port 8001");
        return 1;
    }
    return 0;
}
