// SPDX-License-Identifier: MIT
// A stand-in analysis server for the hostile-input tests: on localhost:8001 it answers the health
// check, serves at "/" the page in the file named by ORVANTA_HOSTILE_PAGE (the attack the test
// wants the real program's main window to run), appends every POST /record body as one line to
// "records.log" in the folder named by ORVANTA_HOSTILE_DIR, and stops on /api/shutdown. Its
// process id goes to "server.pid" there. It ends by itself after a few minutes so that a failed
// test cannot leave it behind.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "standin_server.hpp"

namespace {

std::filesystem::path from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

int main() {
    orvanta::testing::write_pid_file(from_environment("ORVANTA_HOSTILE_DIR"));
    orvanta::testing::EventLog log(from_environment("ORVANTA_HOSTILE_DIR") / "records.log");
    std::ifstream page_file(from_environment("ORVANTA_HOSTILE_PAGE"), std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(page_file), std::istreambuf_iterator<char>()};
    httplib::Server server;
    server.Get("/", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    return orvanta::testing::serve_on_port_8001(server, log, orvanta::testing::StopRequest::Unlogged);
}
