// SPDX-License-Identifier: MIT
#include "server/lifecycle.hpp"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "server/endpoints.hpp"
#include "server/launcher.hpp"
#include "server/server_slot.hpp"
#include "server/splash_window.hpp"
#include "server/stop_sequence.hpp"
#include "server/token.hpp"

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

// Owns the launcher thread. It goes with the application's shared state, when the shell ends on
// the main thread: the launcher is told to stop and joined, so it never outlives the shell and
// never lets go of anything of the toolkit on its own thread.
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

private:
    std::shared_ptr<ServerSlot> slot_;
    std::thread thread_;
};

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

    auto token = make_security_token();
    if (!token) return Error{token.error()};
    log::out("[Security] Token de securite genere");

    // Watched before the event loop runs, so the splash page cannot signal before it counts.
    app.page_signals()->watch(kSplashListeningEvent);
    LauncherContext context{splash.value(), *main, std::move(token).value(), slot, app.page_signals()};
    try {
        std::thread thread([context = std::move(context)]() mutable {
            run_launcher(std::move(context), product_launch_plan());
        });
        app.manage(std::make_shared<LauncherThread>(std::move(slot), std::move(thread)));
    } catch (const std::system_error& error) {
        return Error{std::string("cannot start the launcher thread: ") + error.what()};
    }
    return {};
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

void handle_end_request(shell::Application& app) {
    stop_sequence(app);
    // An end from outside may leave the process at once (a lost display leaves no event loop to
    // return to), so the launcher thread is ended here rather than with the application's state.
    if (const auto launcher = app.state<LauncherThread>()) launcher->stop_and_join();
}

}  // namespace orvanta::server
