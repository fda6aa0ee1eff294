// SPDX-License-Identifier: MIT
// Reading the report file that the fake server writes ("key=value" or bare lines).
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

inline std::vector<std::string> report_lines(const std::filesystem::path& report) {
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value of the first "key=value" line, or "" when there is none.
inline std::string report_value(const std::filesystem::path& report, const std::string& key) {
    for (const std::string& line : report_lines(report)) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

// Waits (up to 10 s) until the report holds `line` exactly, or a "line=" entry for a key.
inline bool report_has(const std::filesystem::path& report, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        for (const std::string& entry : report_lines(report)) {
            if (entry == line || entry.starts_with(line + "=")) return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Polls `condition` every 10 ms for up to 10 s.
template <class Condition>
bool wait_for(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace orvanta::testing
