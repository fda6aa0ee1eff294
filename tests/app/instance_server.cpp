// SPDX-License-Identifier: MIT
// A stand-in analysis server for the single-instance tests, on localhost:8001. It appends its
// process id ("pid=N") and each page it serves ("page") to the file named by ORVANTA_FAKE_REPORT.
// When the file named by ORVANTA_INSTANCE_RELAUNCH_FLAG exists, the first page served removes it
// and asks the shell for relaunch_app ("page relaunch"), so that only one instance relaunches.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "standin_server.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Stand-in</title></head>"
    "<body><h1>Stand-in analysis server</h1></body></html>";

constexpr const char* kRelaunchPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Stand-in</title></head>"
    "<body><h1>Relaunching</h1><script>"
    "addEventListener('load', () => window.orvanta.invoke('relaunch_app'));"
    "</script></body></html>";

bool take_relaunch_flag() {
    const char* flag = std::getenv("ORVANTA_INSTANCE_RELAUNCH_FLAG");
    std::error_code ignored;
    return flag != nullptr && std::filesystem::remove(flag, ignored);
}

}  // namespace

int main() {
    const char* report = std::getenv("ORVANTA_FAKE_REPORT");
    orvanta::testing::EventLog log(report != nullptr ? report : "report.txt");
    log.record("pid=" + std::to_string(::getpid()));
    httplib::Server server;
    server.Get("/", [&log](const httplib::Request&, httplib::Response& response) {
        const bool relaunch = take_relaunch_flag();
        log.record(relaunch ? "page relaunch" : "page");
        response.set_content(relaunch ? kRelaunchPage : kPage, "text/html; charset=utf-8");
    });
    return orvanta::testing::serve_on_port_8001(server, log);
}
