// SPDX-License-Identifier: MIT
#include "server/lifecycle.hpp"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/log.hpp"
#include "server/endpoints.hpp"
#include "server/launcher.hpp"
#include "server/server_end_texts.hpp"
#include "server/server_slot.hpp"
#include "server/server_watch.hpp"
#include "server/splash_window.hpp"
#include "server/stop_sequence.hpp"
#include "server/token.hpp"
#include "settings/config.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/notice_document.hpp"

namespace orvanta::server {

namespace {

constexpr const char* kMainLabel = "main";

// The one stop sequence of the application: a close request of the main window and an end asked
// from outside both come here.
void stop_sequence(shell::Application& app) {
    log::out("[App] Fermeture demandée - arrêt du backend...");
    const std::shared_ptr<ServerSlot> slot = app.state<ServerSlot>();
    if (!slot) return;
    stop_server(*slot, kShutdownUrl, server_names());
}

// Owns the launcher thread, which watches the server once it has handed the user over to it.
// It goes with the application's shared state, when the shell ends on the main thread: the
// thread is told to stop and joined, so it never outlives the shell and never lets go of
// anything of the toolkit on its own thread.
class LauncherThread {
public:
    LauncherThread(std::shared_ptr<ServerSlot> slot, std::thread thread)
        : slot_(std::move(slot)), thread_(std::move(thread)) {}
    LauncherThread(const LauncherThread&) = delete;
    LauncherThread& operator=(const LauncherThread&) = delete;
    ~LauncherThread() { stop_and_join(); }

    // On the main thread only. Once the application is ending, the launcher leaves at its next
    // check (a health request in flight ends at its time limit).
    void stop_and_join() {
        {
            std::lock_guard lock(slot_->mutex);
            slot_->mark_ending();
        }
        if (thread_.joinable()) thread_.join();
    }

    // On the main thread only, for a restart: the previous thread has reported the server's end
    // and is leaving, so it is joined without asking anything of it.
    void replace(std::thread next) {
        if (thread_.joinable()) thread_.join();
        thread_ = std::move(next);
    }

private:
    std::shared_ptr<ServerSlot> slot_;
    std::thread thread_;
};

Result<void> start_launcher(shell::Application& app, const shell::WindowHandle& splash,
                            const shell::WindowHandle& main, std::shared_ptr<ServerSlot> slot);

// The slot as at start-up, for the next server: whatever it still holds of the server that
// ended is let go here (the watch has already taken the process out). False when the
// application is ending meanwhile.
bool ready_for_new_server(ServerSlot& slot) {
    std::lock_guard lock(slot.mutex);
    if (slot.ending) return false;
    slot.handed_over = false;
    // The address the last server left free is let go, so that the next one may take it.
    slot.port_hold.reset();
    return true;
}

// A new server after the last one ended on its own: the start-up path again, from the splash
// window on, with a fresh token. Main thread.
void restart_server(shell::Application& app, const shell::WindowHandle& main) {
    const std::shared_ptr<ServerSlot> slot = app.state<ServerSlot>();
    if (!slot || !ready_for_new_server(*slot)) return;
    // The new splash page says again when it listens.
    app.page_signals()->forget(kSplashListeningEvent);
    main.hide();
    auto splash = app.create_window(splash_window_definition());
    auto started =
        splash ? start_launcher(app, splash.value(), main, slot) : Result<void>(Error{splash.error()});
    if (!started) {
        log::err("error while restarting the analysis server: " + started.error());
        main.close();
    }
}

// Main thread: the question over the main window, in the interface language as it is now.
void ask_about_unexpected_end(shell::Application& app, const shell::WindowHandle& main,
                              const platform::ProcessEnd& end) {
    const settings::AppConfig config = settings::load_config();
    main.ask(unexpected_end_question(end, config.language), [&app, main](std::optional<std::size_t> answer) {
        if (answer == kRestartServerButton) {
            restart_server(app, main);
        } else if (answer == kCloseApplicationButton) {
            main.close();
        }
    });
}

// Main thread: the interface gives way to a notice, and the same question as after an
// unexpected end.
void ask_about_taken_port(shell::Application& app, const shell::WindowHandle& main) {
    const settings::AppConfig config = settings::load_config();
    auto nonce = shell::bridge::make_style_nonce();
    main.show_document(shell::notice_document(config.language, port_taken_over_notice(config.language),
                                              std::nullopt, nonce ? nonce.value() : std::string()));
    main.ask(port_taken_over_question(config.language), [&app, main](std::optional<std::size_t> answer) {
        if (answer == kRestartServerButton) {
            restart_server(app, main);
        } else if (answer == kCloseApplicationButton) {
            main.close();
        }
    });
}

// Another program listens on our server's port: whatever the interface asks next could reach
// it, so the interface is taken away at once and our server ended, as if it had ended itself.
void give_up_taken_port(shell::Application& app, const shell::WindowHandle& main, ServerSlot& slot,
                        const ForeignListener& other) {
    log::err(port_taken_over_log_line(other));
    main.post([&app, main] { ask_about_taken_port(app, main); });
    std::lock_guard lock(slot.mutex);
    if (!slot.ending) end_server_at_once(slot, server_names());
}

// The launcher thread's work: start the server and hand the user over, then watch the server
// until the application ends, the server ends on its own or another program takes its port,
// which is reported on the main thread.
void launch_and_watch(LauncherContext context, shell::Application& app) {
    const shell::WindowHandle main = context.main;
    const std::shared_ptr<ServerSlot> slot = context.slot;
    const LaunchPlan plan = product_launch_plan();
    run_launcher(std::move(context), plan);
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->handed_over) return;
    }
    const std::optional<WatchEnd> watched = watch_server(*slot, url_port(plan.health_url).value_or(0));
    if (!watched) return;
    if (watched->foreign) return give_up_taken_port(app, main, *slot, *watched->foreign);
    const platform::ProcessEnd end = *watched->server_end;
    log::err(unexpected_end_log_line(end));
    main.post([&app, main, end] { ask_about_unexpected_end(app, main, end); });
}

// Makes the token and starts the launcher thread (the first one, or the next after a restart).
Result<void> start_launcher(shell::Application& app, const shell::WindowHandle& splash,
                            const shell::WindowHandle& main, std::shared_ptr<ServerSlot> slot) {
    auto token = make_security_token();
    if (!token) return Error{token.error()};
    log::out("[Security] Token de securite genere");

    // Watched before the event loop runs, so the splash page cannot signal before it counts.
    app.page_signals()->watch(kSplashListeningEvent);
    LauncherContext context{splash, main, std::move(token).value(), slot, app.page_signals()};
    try {
        std::thread thread(
            [context = std::move(context), &app]() mutable { launch_and_watch(std::move(context), app); });
        if (const auto running = app.state<LauncherThread>()) {
            running->replace(std::move(thread));
        } else {
            app.manage(std::make_shared<LauncherThread>(std::move(slot), std::move(thread)));
        }
    } catch (const std::system_error& error) {
        return Error{std::string("cannot start the launcher thread: ") + error.what()};
    }
    return {};
}

// Closing the splash window before the hand-over ends the application. Closing the (hidden) main
// window as well runs the main window's close request through this same handler, so the server
// is stopped by the one stop sequence, once, and the event loop ends with no window left.
void on_splash_close_requested(shell::Application& app) {
    const std::shared_ptr<ServerSlot> slot = app.state<ServerSlot>();
    if (!slot) return;
    {
        std::lock_guard lock(slot->mutex);
        if (slot->handed_over || slot->ending) return;
        slot->mark_ending();
    }
    if (const auto main = app.window(kMainLabel)) main->close();
}

}  // namespace

Result<void> setup_hook(shell::Application& app) {
    auto splash = app.create_window(splash_window_definition());
    if (!splash) return Error{splash.error()};
    const std::optional<shell::WindowHandle> main = app.window(kMainLabel);
    if (!main) return Error{"the window labelled \"main\" does not exist"};

    auto slot = std::make_shared<ServerSlot>();
    app.manage(slot);
    return start_launcher(app, splash.value(), *main, std::move(slot));
}

void handle_window_event(const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::CloseRequested) return;
    const std::string& label = event.window.label();
    if (label == kMainLabel) {
        stop_sequence(event.app);
    } else if (label == kSplashLabel) {
        on_splash_close_requested(event.app);
    }
}

void handle_end_requested(shell::Application& app) {
    stop_sequence(app);
    // An end from outside may leave the process at once (a lost display leaves no event loop to
    // return to), so the launcher thread is ended here rather than with the application's state.
    if (const auto launcher = app.state<LauncherThread>()) launcher->stop_and_join();
}

}  // namespace orvanta::server
