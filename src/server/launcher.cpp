// SPDX-License-Identifier: MIT
#include "server/launcher.hpp"

#include <chrono>
#include <utility>

#include "platform/log.hpp"
#include "platform/platform.hpp"
#include "platform/port_hold.hpp"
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

// Whatever listens before our server exists belongs to another program, and its answers must not
// be taken for our server's; except a server of ours that an earlier run left behind, which is
// stopped first. Only a connection is tried: no request goes out.
bool port_taken_before_start(const LaunchPlan& plan) {
    if (!plan.check_port_before_start) return false;
    if (const auto port = url_port(plan.health_url)) {
        stop_leftover_servers(leftover_servers(*port, plan.names), *port, plan.shutdown_url);
    }
    return platform::http_port_accepts(plan.health_url, plan.request_timeout_ms);
}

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

    const bool port_taken = port_taken_before_start(plan);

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

std::uint32_t server_pid(ServerSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.process ? slot.process->pid() : 0;
}

// Binds the loopback address of `family`; an address in use with no connection there to wait
// for is held by another program's socket, bound and not (yet) listening, which no table lists.
HoldOutcome try_hold(platform::AddressFamily family, std::uint16_t port,
                     std::optional<platform::PortHold>& hold) {
    platform::HoldAttempt attempt = platform::hold_loopback_port(family, port);
    // A failure other than "in use" leaves nothing to hold: the address does not exist here (no
    // IPv6), so no other program can listen there either.
    if (!attempt.in_use) {
        hold = std::move(attempt.hold);
        return HoldOutcome::Held;
    }
    if (platform::connections_at(family, port)) return HoldOutcome::Lingering;
    // The last of them may have gone between the bind and the look.
    attempt = platform::hold_loopback_port(family, port);
    hold = std::move(attempt.hold);
    return hold ? HoldOutcome::Held : HoldOutcome::Taken;
}

// For the rest of the run, keeps the loopback address family our server left free from every
// other program, which could otherwise answer there for ours (the engine tries ::1 first for
// "localhost"); then looks again that no other program got in first.
HoldOutcome hold_free_family(const LauncherContext& context, std::uint16_t port) {
    const std::uint32_t pid = server_pid(*context.slot);
    const PortSurvey ours = survey_port(port, pid);
    if (ours.foreign) return HoldOutcome::Taken;
    std::optional<platform::PortHold> hold;
    if (ours.ipv4 != ours.ipv6) {
        const auto family = ours.ipv4 ? platform::AddressFamily::IPv6 : platform::AddressFamily::IPv4;
        if (const HoldOutcome outcome = try_hold(family, port, hold); outcome != HoldOutcome::Held)
            return outcome;
    }
    if (survey_port(port, pid).foreign) return HoldOutcome::Taken;
    std::lock_guard lock(context.slot->mutex);
    if (!context.slot->ending) context.slot->port_hold = std::move(hold);
    return HoldOutcome::Held;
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
    plan.check_port_owner = true;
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
    std::optional<std::chrono::steady_clock::time_point> linger_until;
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
        bool only_ours = true;
        if (hooks.port_survey) {
            const PortSurvey survey = hooks.port_survey();
            if (survey.foreign) return {Readiness::PortTaken, {}};
            only_ours = survey.any;  // an answer with no listener seen is nobody's we know
        }
        if (status == 200 && only_ours && !port_taken_before_start) {
            const HoldOutcome hold = hooks.take_hold ? hooks.take_hold() : HoldOutcome::Held;
            if (hold == HoldOutcome::Held) return {Readiness::Ready, {}};
            if (hold == HoldOutcome::Taken) return {Readiness::PortTaken, {}};
            // The connections end on their own: waiting them out costs no attempt.
            const auto now = std::chrono::steady_clock::now();
            if (!linger_until) linger_until = now + hooks.linger_patience;
            if (now < *linger_until) --attempt;
        }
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
    const std::uint16_t port = url_port(plan.health_url).value_or(0);
    if (plan.check_port_owner) {
        hooks.port_survey = [&] { return survey_port(port, server_pid(*context.slot)); };
        hooks.take_hold = [&] { return hold_free_family(context, port); };
    }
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
