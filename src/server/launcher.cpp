// SPDX-License-Identifier: MIT
#include "server/launcher.hpp"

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

void send_status(const LauncherContext& context, std::string text) {
    context.splash.emit(kLoadingStatusEvent, std::move(text));
}

bool application_ending(ServerSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.ending;
}

enum class LaunchOutcome { Started, Abandoned };

// Finds the server and starts it. The slot's lock is held across the start itself, so that a
// stop sequence running at the same moment either sees the process or keeps it from starting;
// a server started unseen would outlive the shell.
Result<LaunchOutcome> launch_server(const LauncherContext& context, const LaunchPlan& plan) {
    const std::optional<ServerLocation> location = find_server(plan.app_dir, plan.names);
    if (!location) {
        std::string error =
            "Backend introuvable (ni standalone ni onefile) dans " + quoted_path(plan.app_dir);
        log::err("[ERREUR] " + error);
        return Error{std::move(error)};
    }
    for (const std::string& line : mode_log_lines(*location)) log::out(line);

    platform::LaunchSettings settings;
    settings.program = location->executable;
    settings.working_directory = location->working_directory;
    settings.extra_environment = {{kTokenVariable, context.token}};
    settings.no_window = true;

    std::lock_guard lock(context.slot->mutex);
    if (context.slot->ending) return LaunchOutcome::Abandoned;
    auto started = platform::start_process(settings);
    if (!started) return Error{started.error()};
    context.slot->process = std::move(started).value();
    return LaunchOutcome::Started;
}

void report_launch_failure(const LauncherContext& context, const std::string& error) {
    context.splash.emit(kLoadingErrorEvent, "Impossible de démarrer le serveur: " + error);
    log::err("Erreur au lancement de FastAPI: " + error);
}

void report_timeout(const LauncherContext& context) {
    context.splash.emit(kLoadingErrorEvent, kTimeoutText);
    log::err(std::string("Erreur au démarrage du serveur: ") + kTimeoutText);
}

void hand_over(const LauncherContext& context) {
    send_status(context, "Chargement de l'interface...");
    platform::sleep_ms(kPauseBeforeNavigationMs);
    if (application_ending(*context.slot)) return;
    context.main.eval(kNavigationScript);
    platform::sleep_ms(kPauseAfterNavigationMs);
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
    return plan;
}

std::string attempt_text(int attempt, int attempts) {
    return "Démarrage du serveur... (" + std::to_string(attempt) + "/" + std::to_string(attempts) + ")";
}

Readiness wait_until_ready(const std::string& health_url, int attempts, unsigned pause_ms,
                           unsigned request_timeout_ms, const std::function<void(std::string)>& report,
                           const std::function<bool()>& abandon) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (abandon()) return Readiness::Abandoned;
        report(attempt_text(attempt, attempts));
        if (platform::http_get_status(health_url, request_timeout_ms) == 200) return Readiness::Ready;
        platform::sleep_ms(pause_ms);
    }
    return Readiness::TimedOut;
}

void run_launcher(LauncherContext context, const LaunchPlan& plan) {
    send_status(context, "Initialisation d'Orvanta...");
    platform::sleep_ms(kFirstStatusPauseMs);
    send_status(context, "Démarrage du serveur...");
    log::out("[FastAPI] Repertoire application: " + quoted_path(plan.app_dir));
    log::out("[FastAPI] Mode PRODUCTION (release build)");

    const auto launched = launch_server(context, plan);
    if (!launched) return report_launch_failure(context, launched.error());
    if (launched.value() == LaunchOutcome::Abandoned) return;

    const Readiness readiness = wait_until_ready(
        plan.health_url, plan.attempts, plan.pause_ms, plan.request_timeout_ms,
        [&](std::string text) { send_status(context, std::move(text)); },
        [&] { return application_ending(*context.slot); });
    switch (readiness) {
        case Readiness::Ready:
            send_status(context, "Serveur prêt !");
            return hand_over(context);
        case Readiness::TimedOut:
            return report_timeout(context);
        case Readiness::Abandoned:
            return;
    }
}

}  // namespace orvanta::server
