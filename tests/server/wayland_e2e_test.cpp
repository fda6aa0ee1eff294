// SPDX-License-Identifier: MIT
// The real program as a Wayland client, as GNOME and KDE Plasma run it by default, under a
// headless compositor of the test's own: the start-up and the close of the main window, the ends
// from outside (signals, a compositor that stops answering or goes away), the splash window's
// frame, the name the windows carry and a second start. A screenshot of the interface is left in the build
// folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "manifest/manifest.hpp"
#include "session_bus.hpp"
#include "shell_run.hpp"
#include "wayland_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvanta::testing;

constexpr const char* kStopRequested = "[App] Fermeture demandée - arrêt du backend...";
constexpr const char* kStopped = "[App] Backend arrêté";
constexpr const char* kSplashSize = "500x350";
// The desktop entry's name (the package's tests check that the entry carries it).
const std::string kDesktopEntry(orvanta::manifest::manifest().identity.identifier);

ShellOptions under(const WaylandSession& session, const std::string& health = "200") {
    ShellOptions options;
    options.health = health;
    options.environment = session.client_environment();
    return options;
}

// The program under a compositor of its own.
struct WaylandRun {
    WaylandSession session;
    ShellRun run;

    explicit WaylandRun(const std::string& health = "200") : run(under(session, health)) {}

    std::string details() const { return run.all_output() + "\ncompositor:\n" + session.log(); }
    std::optional<WaylandWindow> only_visible(bool splash) const {
        const auto windows = session.visible_windows_of(run.pid());
        if (windows.size() != 1 || (windows.front().size == kSplashSize) != splash) return std::nullopt;
        return windows.front();
    }
    std::optional<WaylandWindow> wait_for_splash() const {
        std::optional<WaylandWindow> splash;
        wait_until([&] { return (splash = only_visible(true)).has_value(); }, kPatience);
        return splash;
    }
    // The main window alone on screen, its page asked of the server.
    std::optional<WaylandWindow> wait_for_interface() const {
        std::optional<WaylandWindow> main;
        if (!wait_until([&] { return (main = only_visible(false)).has_value(); }, kPatience))
            return std::nullopt;
        if (!wait_until([&] { return count_of(report_lines(run.report()), "get /") > 0; }, kPatience))
            return std::nullopt;
        return main;
    }
};

// What every end must leave: the stop lines last and once, one stop request, no server.
void expect_orderly_stop(const WaylandRun& w, pid_t server) {
    const Lines out = w.run.out();
    ASSERT_GE(out.size(), 2u) << w.details();
    EXPECT_EQ(out[out.size() - 2], kStopRequested) << w.details();
    EXPECT_EQ(out.back(), kStopped) << w.details();
    EXPECT_EQ(count_of(out, kStopRequested), 1u) << "a second stop sequence ran";
    EXPECT_EQ(count_of(report_lines(w.run.report()), "shutdown body=0"), 1u);
    EXPECT_EQ(::kill(server, 0), -1) << "the server still runs";
}

TEST(Wayland, StartsTheServerHandsOverAndStopsItWhenTheMainWindowCloses) {
    WaylandRun w;
    ASSERT_TRUE(w.session.ready()) << w.session.log();
    ASSERT_TRUE(w.wait_for_splash().has_value()) << w.details();
    const auto main = w.wait_for_interface();
    ASSERT_TRUE(main.has_value()) << w.details();
    EXPECT_EQ(main->app_id, kDesktopEntry);
    EXPECT_EQ(w.run.err().size(), 0u) << w.details();

    // For a person to look at, as `make run` leaves one of the X11 run.
    const fs::path shot = fs::path(SCREENSHOT_FOLDER) / "orvanta-wayland-screenshot.png";
    std::this_thread::sleep_for(2s);  // the page's own first paint, for the person looking
    EXPECT_TRUE(w.session.screenshot(shot));
    EXPECT_GT(fs::file_size(shot), 0u);
    std::printf("[wayland] Screenshot of the shell after start-up: %s\n", shot.c_str());

    const pid_t server = w.run.server_pid();
    ASSERT_TRUE(w.session.close(*main));
    EXPECT_EQ(w.run.wait_end(), 0) << w.details();
    expect_orderly_stop(w, server);
}

struct OutsideEnd {
    const char* name;
    int signal_number;
    friend void PrintTo(const OutsideEnd& value, std::ostream* out) { *out << value.name; }
};

class WaylandEndedFromOutside : public ::testing::TestWithParam<OutsideEnd> {};

// GTK's last flush of the Wayland connection after the loop must not wait for ever on a read
// the loop had prepared: the process ends with the signal's status, as under X11.
TEST_P(WaylandEndedFromOutside, RunsTheStopSequenceOnceThenExitsWithTheSignalsStatus) {
    WaylandRun w;
    ASSERT_TRUE(w.session.ready()) << w.session.log();
    ASSERT_TRUE(w.wait_for_interface().has_value()) << w.details();
    const pid_t server = w.run.server_pid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(w.run.pid(), GetParam().signal_number), 0);
    EXPECT_EQ(w.run.wait_end(), 128 + GetParam().signal_number) << w.details();
    expect_orderly_stop(w, server);
}

INSTANTIATE_TEST_SUITE_P(Table, WaylandEndedFromOutside,
                         ::testing::Values(OutsideEnd{"Term", SIGTERM}, OutsideEnd{"Int", SIGINT},
                                           OutsideEnd{"Hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compositor that stops answering during the end cannot keep the process: once the stop
// sequence has run, the process ends with the signal's status all the same.
TEST(Wayland, TermWhileTheCompositorDoesNotAnswerStillEndsWithItsStatus) {
    WaylandRun w;
    ASSERT_TRUE(w.session.ready()) << w.session.log();
    ASSERT_TRUE(w.wait_for_interface().has_value()) << w.details();
    const pid_t server = w.run.server_pid();
    w.session.pause();
    ASSERT_EQ(::kill(w.run.pid(), SIGTERM), 0);
    const int status = w.run.wait_end();
    w.session.resume();
    EXPECT_EQ(status, 143) << w.details();
    expect_orderly_stop(w, server);
}

// GDK ends the process on the spot when the connection breaks; the stop sequence runs first.
TEST(Wayland, TheCompositorGoneRunsTheStopSequenceThenExitsWithOne) {
    WaylandRun w;
    ASSERT_TRUE(w.session.ready()) << w.session.log();
    ASSERT_TRUE(w.wait_for_interface().has_value()) << w.details();
    const pid_t server = w.run.server_pid();
    w.session.take_away();
    EXPECT_EQ(w.run.wait_end(), 1) << w.details();
    expect_orderly_stop(w, server);
}

// The compositor draws a title bar and border round every window that does not say it draws its
// own; the splash window wants none. It carries the desktop entry's name as its app id, as the
// main window does, which is how the compositor finds the application's icon and groups its windows.
TEST(Wayland, TheSplashHasNoFrameAndCarriesTheDesktopEntrysName) {
    WaylandRun w("503");  // started, never ready: the splash stays
    ASSERT_TRUE(w.session.ready()) << w.session.log();
    const auto splash = w.wait_for_splash();
    ASSERT_TRUE(splash.has_value()) << w.details();
    EXPECT_EQ(splash->app_id, kDesktopEntry);
    EXPECT_TRUE(splash->floating);
    EXPECT_TRUE(wait_until(
        [&] {
            const auto now = w.only_visible(true);
            return now && now->border == "csd";
        },
        10s))
        << "the splash window's frame: " << w.only_visible(true).value_or(WaylandWindow{}).border;
}

// The token a launcher asks of the compositor for the program it starts; empty when none came.
std::string launcher_token(const WaylandSession& session) {
    std::string output = session.run_client(ACTIVATION_LAUNCHER);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// A second start, from a launcher, while the first window is out of sight (the user went to
// another workspace): it ends with status 0 and the line, and hands its activation token to the
// first instance, so that the compositor brings the first window forward (or marks it as asking
// for attention, as its policy says). Without the token the compositor refuses both.
TEST(Wayland, ASecondStartBringsTheFirstWindowForward) {
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "the private session bus did not start";
    WaylandSession session;
    ASSERT_TRUE(session.ready()) << session.log();
    TempFolder runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    ShellOptions options = under(session);
    options.environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
    options.environment.emplace_back("XDG_RUNTIME_DIR", runtime.path().string());
    ShellRun first(options);
    std::optional<WaylandWindow> main;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = session.visible_windows_of(first.pid());
            if (windows.size() != 1 || windows.front().size == kSplashSize) return false;
            main = windows.front();
            return true;
        },
        kPatience))
        << first.all_output();
    session.command("workspace elsewhere");
    ASSERT_TRUE(wait_until([&] { return session.visible_windows_of(first.pid()).empty(); }, 30s));

    const std::string token = launcher_token(session);
    ASSERT_FALSE(token.empty()) << "the compositor gave the launcher no token";
    TempFolder second_output;
    auto environment = options.environment;
    environment.emplace_back("XDG_ACTIVATION_TOKEN", token);
    environment.emplace_back("LOCALAPPDATA", first.app_dir().string());
    environment.emplace_back("ORVANTA_FAKE_REPORT", first.report().string());
    auto second = start_child(first.program(), {}, environment, second_output.path());
    EXPECT_EQ(wait_child(second, kPatience), 0) << read_text(second.stderr_path);
    EXPECT_EQ(read_text(second.stdout_path), "[App] Orvanta est déjà ouvert\n");

    std::string state;
    EXPECT_TRUE(wait_until(
        [&] {
            for (const auto& window : session.windows_of(first.pid())) {
                if (window.id != main->id) continue;
                state =
                    "focused=" + std::to_string(window.focused) + " urgent=" + std::to_string(window.urgent);
                return window.focused || window.urgent;
            }
            return false;
        },
        30s))
        << "the first window, as the compositor sees it: " << state << "\n"
        << session.log();
}

}  // namespace
