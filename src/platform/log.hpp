// SPDX-License-Identifier: MIT
// Log lines: plain text, one per event. Each line is handed to the OS in a single write with its
// line break, unbuffered, so no line is lost, split or reordered when the process ends abruptly
// (quit, restart, kill). Safe from any thread.
#pragma once

#include <string_view>

namespace orvanta::log {

// Writes `line` followed by "\n" to the standard output.
void out(std::string_view line);
// Writes `line` followed by "\n" to the standard error.
void err(std::string_view line);

}  // namespace orvanta::log
