// SPDX-License-Identifier: MIT
// The launcher thread: finds and starts the analysis server, waits until it answers, then hands
// the user over from the splash window to the main window. It never touches a window itself:
// every request goes through a thread-safe window handle.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "server/endpoints.hpp"
#include "server/port_holders.hpp"
#include "server/server_names.hpp"
#include "server/server_slot.hpp"
#include "shell/page_signals.hpp"
#include "shell/shell.hpp"

namespace orvanta::server {

inline constexpr const char* kLoadingStatusEvent = "loading-status";
inline constexpr const char* kLoadingErrorEvent = "loading-error";
inline constexpr int kHealthAttempts = 40;
inline constexpr unsigned kHealthAttemptPauseMs = 500;
// The splash page emits this once its listeners for the two events above are registered; an
// event sent earlier would reach nobody.
inline constexpr const char* kSplashListeningEvent = "splash-listening";
// How long the launcher waits for that signal before it sends its first event anyway.
inline constexpr unsigned kSplashListeningWaitMs = 5000;

// What the thread owns until it ends.
struct LauncherContext {
    shell::WindowHandle splash;
    shell::WindowHandle main;
    std::string token;
    std::shared_ptr<ServerSlot> slot;
    // Where the splash page's signal arrives; without it the launcher does not wait.
    std::shared_ptr<shell::PageSignals> page_signals = nullptr;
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
    // Look at the port before the start: whatever listens there then is another program. The
    // product always does; tests whose stand-in health server is there from the start do not.
    bool check_port_before_start = false;
    // Before the start, a server of ours left behind by an earlier run is stopped through this
    // address (only when the port is checked before the start).
    std::string shutdown_url = kShutdownUrl;
    // Count a ready answer only when every listener on the port is our server's and the loopback
    // address family it left free is held. The product always does; tests whose stand-in health
    // server runs in the test process itself do not.
    bool check_port_owner = false;
};

LaunchPlan product_launch_plan();

// The launcher thread's whole work, from the first status text to the hand-over or a failure.
void run_launcher(LauncherContext context, const LaunchPlan& plan);

enum class Readiness {
    Ready,
    TimedOut,
    Abandoned,
    ServerEnded,  // our process ended before it was ready, and nothing answers in its place
    PortTaken,    // another program answers on the port: it held it before our start, or it
                  // answered after our process had ended
};

struct ReadinessOutcome {
    Readiness readiness;
    platform::ProcessEnd end;  // for ServerEnded
};

inline constexpr std::chrono::milliseconds kLingerPatience{125'000};

// What became of the hold taken once our server answers (see ReadinessHooks::take_hold).
enum class HoldOutcome {
    Held,       // held, or nothing to hold
    Lingering,  // connections closed there a moment ago still keep the address (TIME-WAIT)
    Taken,      // another program has the address, or listens on the port
};

struct ReadinessHooks {
    std::function<void(std::string)> report;  // the attempt text, before each attempt
    std::function<bool()> abandon;            // asked before each attempt
    // How our server process ended, or nullopt while it runs. Empty: it is taken as running.
    std::function<std::optional<platform::ProcessEnd>()> server_end;
    std::function<void(unsigned)> pause = platform::sleep_ms;
    // Who listens on the port, looked at after each attempt. Empty: not looked at.
    std::function<PortSurvey()> port_survey;
    // Asked when an answer would count: what must be held before the interface shows. Empty:
    // nothing to hold.
    std::function<HoldOutcome()> take_hold;
    // How long lingering connections are waited out without counting the attempts: TCP keeps a
    // closed connection for 60 s on Linux and 120 s by default on Windows, longer than all the
    // attempts together.
    std::chrono::milliseconds linger_patience = kLingerPatience;
};

// Polls `health_url` up to `attempts` times. A response with status exactly 200 counts only while
// our process runs, only when the port did not already answer before it was started
// (`port_taken_before_start`) and, with `port_survey`, only when something listens and every
// listener is ours; a listener that is not ours ends the wait at once with PortTaken. An answer
// that counts is Ready once `take_hold` has held what it must; a hold another program has makes
// it PortTaken, and one that lingering connections still keep is tried again after the pause,
// the attempt counted again, for at most `linger_patience`. Once our process has ended the wait stops:
// PortTaken when the port answered that attempt, ServerEnded otherwise. Anything else pauses `pause_ms`,
// after the last attempt too, then TimedOut (PortTaken when the port was taken before the start). Abandoned
// when `abandon` says so before an attempt.
ReadinessOutcome wait_until_ready(const std::string& health_url, int attempts, unsigned pause_ms,
                                  unsigned request_timeout_ms, bool port_taken_before_start,
                                  const ReadinessHooks& hooks);

// The failure texts of a server that ended before it was ready, and of a port held by another
// program.
std::string server_ended_text(const platform::ProcessEnd& end);
std::string port_taken_text();

// "Démarrage du serveur... (n/attempts)".
std::string attempt_text(int attempt, int attempts);

}  // namespace orvanta::server
