// SPDX-License-Identifier: MIT
// A private session bus for one test, ended with it, as a user's session has one: a second start
// reaches the first instance over it.
#pragma once

#include <chrono>
#include <string>

#include "child.hpp"

namespace orvanta::testing {

class SessionBus {
public:
    SessionBus() {
        run_ = start_child("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}, {},
                           folder_.path());
        wait_until([&] { return !read_lines(run_.stdout_path).empty(); }, std::chrono::seconds(30));
    }
    ~SessionBus() { wait_child(run_, std::chrono::milliseconds(0)); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    std::string address() const {
        const auto lines = read_lines(run_.stdout_path);
        return lines.empty() ? std::string() : lines.front();
    }

private:
    TempFolder folder_;
    ChildRun run_;
};

}  // namespace orvanta::testing
