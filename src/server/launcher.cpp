// SPDX-License-Identifier: MIT
#include "server/launcher.hpp"

#include <chrono>
#include <utility>

#include "common/log.hpp"
#include "platform/platform.hpp"
#include "server/discovery.hpp"
#include "server/quoted_form.hpp"

namespace orvanta::server {

namespace {

constexpr const char* kTokenVariable = "ORVANTA_SECURITY_TOKEN";
constexpr const char* kNavigationScript = "window.location.replace('http://localhost:8001')";
constexpr unsigned kFirstStatusPauseMs = 500;
constexpr unsigned kPauseBeforeNavigationMs = 500;
constexpr unsigned kPauseAfterNavigationMs = 1500;
constexpr const char* kTimeoutText = "Le serveur n'a pas pu démarrer dans le temps imparti";
// Slices of the wait for the splash page, so that an ending application is noticed at once.
constexpr auto kListeningSlice = std::chrono::milliseconds(50);

void send_status(const LauncherContext& context, std::string text) {
    context.splash.emit(kLoadingStatusEvent, std::move(text));
}

bool application_ending(ServerSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.ending;
}

// Events sent before the splash page listens reach nobody, so the first one waits (bounded) for
// the page's signal. Returns false when the application started ending meanwhile.
bool wait_for_splash_page(const LauncherContext& context) {
    if (!context.page_signals) return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSplashListeningWaitMs);
    while (!context.page_signals->wait(kSplashListeningEvent, kListeningSlice)) {
        if (application_ending(*context.slot)) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return !application_ending(*context.slot);
}

enum class LaunchOutcome { Started, Abandoned };

struct Launched {
    LaunchOutcome outcome;
    bool port_taken_before_start = false;
};

// Finds the server and starts it. The slot's lock is held across the start itself, so that a
// stop sequence running at the same moment either sees the process or keeps it from starting;
// a server started unseen would outlive the shell.
Result<Launched> launch_server(const LauncherContext& context, const LaunchPlan& plan) {
    const std::optional<ServerLocation> location = find_server(plan.app_dir, plan.names);
    if (!location) {
        std::string error =
            "Backend introuvable (ni standalone ni onefile) dans " + quoted_path(plan.app_dir);
        log::err("[ERREUR] " + error);
        return Error{std::move(error)};
    }
    for (const std::string& line : mode_log_lines(*location)) log::out(line);

    platform::LaunchSettings settings;
    // Absolute before the start: the start changes to the working directory before it looks the
    // program up, so a path relative to an application folder of "." would miss.
    std::error_code no_absolute;
    settings.program = std::filesystem::absolute(location->executable, no_absolute);
    if (no_absolute) settings.program = location->executable;
    settings.working_directory = location->working_directory;
    settings.extra_environment = {{kTokenVariable, context.token}};
    settings.no_window = true;

    // Whatever listens before our server exists belongs to another program; its answers must not
    // be taken for our server's. Only a connection is tried: no request goes out.
    const bool port_taken =
        plan.check_port_before_start && platform::http_port_accepts(plan.health_url, plan.request_timeout_ms);

    std::lock_guard lock(context.slot->mutex);
    if (context.slot->ending) return Launched{LaunchOutcome::Abandoned};
    auto started = platform::start_process(settings);
    if (!started) return Error{started.error()};
    context.slot->process = std::move(started).value();
    return Launched{LaunchOutcome::Started, port_taken};
}

void report_launch_failure(const LauncherContext& context, const std::string& error) {
    context.splash.emit(kLoadingErrorEvent, "Impossible de démarrer le serveur: " + error);
    log::err("Erreur au lancement de FastAPI: " + error);
}

// A readiness failure: the text on the splash page and on the standard error.
void report_start_failure(const LauncherContext& context, const std::string& text) {
    context.splash.emit(kLoadingErrorEvent, text);
    log::err("Erreur au démarrage du serveur: " + text);
}

std::optional<platform::ProcessEnd> server_end(ServerSlot& slot) {
    std::lock_guard lock(slot.mutex);
    if (!slot.process) return std::nullopt;  // the stop sequence has it
    return platform::process_end(*slot.process);
}

void hand_over(const LauncherContext& context) {
    send_status(context, "Chargement de l'interface...");
    if (context.slot->pause_unless_ending(kPauseBeforeNavigationMs)) return;
    context.main.eval(kNavigationScript);
    if (context.slot->pause_unless_ending(kPauseAfterNavigationMs)) return;
    {
        std::lock_guard lock(context.slot->mutex);
        if (context.slot->ending) return;
        context.slot->handed_over = true;
    }
    context.splash.close();
    context.main.show();
    context.main.focus();
}

}  // namespace

LaunchPlan product_launch_plan() {
    LaunchPlan plan;
    plan.app_dir = application_directory();
    plan.names = server_names();
    plan.check_port_before_start = true;
    return plan;
}

std::string attempt_text(int attempt, int attempts) {
    return "Démarrage du serveur... (" + std::to_string(attempt) + "/" + std::to_string(attempts) + ")";
}

std::string server_ended_text(const platform::ProcessEnd& end) {
    const std::string how =
        end.by_signal ? "signal " + std::to_string(end.code) : "code de sortie " + std::to_string(end.code);
    return "Le serveur s'est arrêté avant d'être prêt (" + how + ")";
}

std::string port_taken_text() { return "Le port 8001 est déjà utilisé par un autre programme"; }

ReadinessOutcome wait_until_ready(const std::string& health_url, int attempts, unsigned pause_ms,
                                  unsigned request_timeout_ms, bool port_taken_before_start,
                                  const ReadinessHooks& hooks) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (hooks.abandon && hooks.abandon()) return {Readiness::Abandoned, {}};
        if (hooks.report) hooks.report(attempt_text(attempt, attempts));
        const std::optional<int> status = platform::http_get_status(health_url, request_timeout_ms);
        // Asked after the answer: an answer that came while our process was already gone is not
        // our server's.
        if (const auto end = hooks.server_end ? hooks.server_end() : std::nullopt) {
            if (status || port_taken_before_start) return {Readiness::PortTaken, {}};
            return {Readiness::ServerEnded, *end};
        }
        if (status == 200 && !port_taken_before_start) return {Readiness::Ready, {}};
        hooks.pause(pause_ms);
    }
    return {port_taken_before_start ? Readiness::PortTaken : Readiness::TimedOut, {}};
}

void run_launcher(LauncherContext context, const LaunchPlan& plan) {
    if (!wait_for_splash_page(context)) return;
    send_status(context, "Initialisation d'Orvanta...");
    context.slot->pause_unless_ending(kFirstStatusPauseMs);  // the launch itself checks for the end
    send_status(context, "Démarrage du serveur...");
    log::out("[FastAPI] Repertoire application: " + quoted_path(plan.app_dir));
    log::out("[FastAPI] Mode PRODUCTION (release build)");

    const auto launched = launch_server(context, plan);
    if (!launched) return report_launch_failure(context, launched.error());
    if (launched.value().outcome == LaunchOutcome::Abandoned) return;

    ReadinessHooks hooks;
    hooks.report = [&](std::string text) { send_status(context, std::move(text)); };
    hooks.abandon = [&] { return application_ending(*context.slot); };
    hooks.server_end = [&] { return server_end(*context.slot); };
    hooks.pause = [&](unsigned ms) { context.slot->pause_unless_ending(ms); };
    const ReadinessOutcome outcome =
        wait_until_ready(plan.health_url, plan.attempts, plan.pause_ms, plan.request_timeout_ms,
                         launched.value().port_taken_before_start, hooks);
    switch (outcome.readiness) {
        case Readiness::Ready:
            send_status(context, "Serveur prêt !");
            return hand_over(context);
        case Readiness::TimedOut:
            return report_start_failure(context, kTimeoutText);
        case Readiness::ServerEnded:
            return report_start_failure(context, server_ended_text(outcome.end));
        case Readiness::PortTaken:
            return report_start_failure(context, port_taken_text());
        case Readiness::Abandoned:
            return;
    }
}

}  // namespace orvanta::server
