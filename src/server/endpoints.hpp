// SPDX-License-Identifier: MIT
// The analysis server's fixed address and endpoints, and the shell's time limits for them.
#pragma once

namespace orvanta::server {

inline constexpr const char* kServerBaseUrl = "http://localhost:8001";
inline constexpr const char* kHealthUrl = "http://localhost:8001/health";
inline constexpr const char* kShutdownUrl = "http://localhost:8001/api/shutdown";

// A server that accepts the connection but never answers costs at most this per health attempt.
inline constexpr unsigned kHealthRequestTimeoutMs = 2000;
// And holds up the close of the main window at most this long.
inline constexpr unsigned kShutdownRequestTimeoutMs = 2000;

}  // namespace orvanta::server
