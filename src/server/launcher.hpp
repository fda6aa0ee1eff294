// SPDX-License-Identifier: MIT
// The launcher thread: finds and starts the analysis server, waits until it answers, then hands
// the user over from the splash window to the main window. It never touches a window itself:
// every request goes through a thread-safe window handle.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/endpoints.hpp"
#include "server/server_names.hpp"
#include "server/server_slot.hpp"
#include "shell/shell.hpp"

namespace orvanta::server {

inline constexpr const char* kLoadingStatusEvent = "loading-status";
inline constexpr const char* kLoadingErrorEvent = "loading-error";
inline constexpr int kHealthAttempts = 40;
inline constexpr unsigned kHealthAttemptPauseMs = 500;

// What the thread owns until it ends.
struct LauncherContext {
    shell::WindowHandle splash;
    shell::WindowHandle main;
    std::string token;
    std::shared_ptr<ServerSlot> slot;
};

// Where to look and what to poll. The product always uses product_launch_plan(); other values
// exist only so that tests can point the launcher at a temp folder and a loopback test server.
struct LaunchPlan {
    std::filesystem::path app_dir;
    ServerNames names;
    std::string health_url = kHealthUrl;
    int attempts = kHealthAttempts;
    unsigned pause_ms = kHealthAttemptPauseMs;
    unsigned request_timeout_ms = kHealthRequestTimeoutMs;
};

LaunchPlan product_launch_plan();

// The launcher thread's whole work, from the first status text to the hand-over or a failure.
void run_launcher(LauncherContext context, const LaunchPlan& plan);

enum class Readiness { Ready, TimedOut, Abandoned };

// Polls `health_url` up to `attempts` times: before each attempt `report` gets the attempt text;
// a response with status exactly 200 is Ready; anything else pauses `pause_ms`, after the last
// attempt too, then TimedOut. Abandoned when `abandon` says so before an attempt.
Readiness wait_until_ready(const std::string& health_url, int attempts, unsigned pause_ms,
                           unsigned request_timeout_ms, const std::function<void(std::string)>& report,
                           const std::function<bool()>& abandon);

// "Démarrage du serveur... (n/attempts)".
std::string attempt_text(int attempt, int attempts);

}  // namespace orvanta::server
