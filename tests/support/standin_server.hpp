// SPDX-License-Identifier: MIT
// What the stand-in analysis servers of the end-to-end tests share: the health check, the page's
// reports, the stop request, port 8001, a log of one line per event, and an end of their own.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace orvanta::testing {

// Appends one line per event to a file that the test reads while the server runs. Safe from the
// server's threads: each line is written whole, and flushed at once.
class EventLog {
public:
    explicit EventLog(std::filesystem::path file) : file_(std::move(file)) {}
    void record(const std::string& line);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

// The folder named by the environment variable `variable`, else the working directory.
std::filesystem::path folder_named_by(const char* variable);

// Writes this process's id to "server.pid" in `folder`, for the test to end the server by its id.
void write_pid_file(const std::filesystem::path& folder);

enum class StopRequest { Logged, Unlogged };

// Adds to `server`'s own routes what every stand-in answers: GET /health ("ok"), POST /record
// (its body as one line of `log`, then 204) and POST /api/shutdown ("bye", then the server stops;
// logged as "shutdown request" unless Unlogged). Then serves on 127.0.0.1:8001 until stopped,
// with the process ended (status 2) after four minutes so that a failed test cannot leave it
// behind. Returns main's status: 0 once stopped, 1 when the port could not be had (logged as
// "cannot listen on port 8001").
int serve_on_port_8001(httplib::Server& server, EventLog& log, StopRequest stop = StopRequest::Logged);

}  // namespace orvanta::testing
