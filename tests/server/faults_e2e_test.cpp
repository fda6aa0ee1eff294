// SPDX-License-Identifier: MIT
// The real program when something goes wrong: no server, a port held by another program, an end
// from outside (signals, the display gone), and the splash window as the window manager sees it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "page_text.hpp"
#include "shell_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvanta::testing;

// The last two lines of standard output when a stop sequence ran. They are compared byte for byte,
// accents included, so a change of the program's wording must be made here too.
constexpr const char* kStopRequested = "[App] Fermeture demandée - arrêt du backend...";
constexpr const char* kStopped = "[App] Backend arrêté";

// The same error is looked for in two places: on the error stream, which shows that the launch has
// failed, then in the text copied out of the splash window, which may be drawn a little later.
TEST(Faults, WithNoServerTheErrorBoxShowsTheTextOnTheSplashWindow) {
    ShellRun run(false);
    const std::string error = "Backend introuvable (ni standalone ni onefile) dans " + quoted(run.app_dir());
    ASSERT_TRUE(
        wait_until([&] { return contains_in_order(run.err(), {"Erreur au lancement de FastAPI: " + error}); },
                   kPatience))
        << run.all_output();
    const std::string shown = "❌ Impossible de démarrer le serveur: " + error;
    std::string copied;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = viewable_windows(run.pid());
            // With no window, front() would be undefined, and with two the text could come from
            // the wrong one, so the poll simply tries again.
            if (windows.size() != 1) return false;
            copied = copied_text_of(windows.front());
            // A search rather than a comparison, since the copied text may hold more than the
            // error.
            return copied.find(shown) != std::string::npos;
        },
        kPatience))
        << "the splash window shows:\n"
        << copied;
    EXPECT_TRUE(run.only_splash_visible());
}

TEST(Faults, APortHeldByAnotherProgramIsReportedAndNeverHandedOver) {
    // Must be bound before the shell starts, so that the fake server's own bind fails. It answers
    // 200, so a launcher that looked at the status alone would take it for a ready server.
    PortHolder other(200);  // another program's server
    ASSERT_TRUE(other.bound()) << "port 8001 is taken";
    ShellRun run(true);
    const std::string text = "Le port 8001 est déjà utilisé par un autre programme";
    ASSERT_TRUE(wait_until(
        [&] { return contains_in_order(run.err(), {"Erreur au démarrage du serveur: " + text}); }, kPatience))
        << run.all_output();
    EXPECT_TRUE(report_has(run.report(), "bind failed")) << "our server should have found the port taken";
    EXPECT_TRUE(run.only_splash_visible());
    // Health checks may well reach the other program; what must not reach it is the request for
    // the page.
    EXPECT_EQ(count_of(other.requests(), "GET /"), 0u) << "the main window went to the other program";
    for (const auto& line : run.out()) EXPECT_NE(line, "[App] Backend arrêté");
}

TEST(Faults, TheSplashWindowIsFocusedAndListedInTheTaskbar) {
    ShellRun run(true, "503");  // started, never ready: the splash stays
    std::optional<X11Window> splash;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = viewable_windows(run.pid());
            // The size tells the splash window from the main one.
            if (windows.size() != 1 || windows.front().size != "500x350") return false;
            splash = windows.front();
            return true;
        },
        kPatience))
        << run.all_output();
    std::string state;
    // The window manager gives the focus some time after the window appears, hence the polling.
    // The last answer stays in `state` for the failure text and for the two checks below.
    EXPECT_TRUE(wait_until(
        [&] {
            state = x11_helper("state " + std::to_string(splash->id));
            return state.starts_with("active=1");
        },
        30s))
        << state;
    EXPECT_NE(state.find("skip_taskbar=0"), std::string::npos) << state;
    EXPECT_EQ(state.find("SPLASH"), std::string::npos) << state;
}

// ---- Ended from outside ------------------------------------------------------------------

enum class Moment { Shown, Waiting };

// One row of the table: which signal is sent and at what point of the start-up. The name becomes
// part of the test's name, so it may hold only letters, digits and underscores.
struct OutsideEnd {
    const char* name;
    int signal_number;
    Moment moment;
    friend void PrintTo(const OutsideEnd& value, std::ostream* out) { *out << value.name; }
};

// What every end from outside must leave: the stop lines once, one shutdown request, no server.
void expect_orderly_stop(const ShellRun& run, pid_t server) {
    // Read once, so that the size and the indexes below speak of the same list.
    const Lines out = run.out();
    ASSERT_GE(out.size(), 2u) << run.all_output();
    EXPECT_EQ(out[out.size() - 2], kStopRequested);
    EXPECT_EQ(out.back(), kStopped);
    EXPECT_EQ(count_of(out, kStopRequested), 1u) << "a second stop sequence ran";
    EXPECT_EQ(count_of(report_lines(run.report()), "shutdown body=0"), 1u);
    // Signal 0 delivers nothing and only asks whether the pid exists. An ended process that nobody
    // has waited for still exists, so -1 also shows that it was reaped.
    EXPECT_EQ(::kill(server, 0), -1) << "the server still runs";
}

class EndedFromOutside : public ::testing::TestWithParam<OutsideEnd> {};

TEST_P(EndedFromOutside, RunsTheStopSequenceOnceThenExits) {
    const OutsideEnd& c = GetParam();
    // Health 200 leads on to the main window, while 503 keeps the launcher polling behind the
    // splash window.
    ShellRun run(true, c.moment == Moment::Shown ? "200" : "503");
    if (c.moment == Moment::Shown) {
        ASSERT_TRUE(wait_until([&] { return run.only_main_visible().has_value(); }, kPatience))
            << run.all_output();
    } else {
        ASSERT_TRUE(
            wait_until([&] { return count_of(report_lines(run.report()), "health") >= 2; }, kPatience))
            << run.all_output();
    }
    // Taken while the server runs, for the check after the shell has ended.
    const pid_t server = run.server_pid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(run.pid(), c.signal_number), 0);
    // A second one while the first is being handled (the sequence pauses 0.5 s) changes nothing.
    wait_until([&] { return count_of(run.out(), kStopRequested) > 0; }, 10s);
    ::kill(run.pid(), c.signal_number);
    // The shell's exit status follows the convention for signals: SIGTERM (15) gives 143, SIGINT
    // (2) gives 130, SIGHUP (1) gives 129.
    EXPECT_EQ(run.wait_end(), 128 + c.signal_number) << run.all_output();
    expect_orderly_stop(run, server);
}

INSTANTIATE_TEST_SUITE_P(Table, EndedFromOutside,
                         ::testing::Values(OutsideEnd{"TermWhenShown", SIGTERM, Moment::Shown},
                                           OutsideEnd{"IntWhenShown", SIGINT, Moment::Shown},
                                           OutsideEnd{"HupWhenShown", SIGHUP, Moment::Shown},
                                           OutsideEnd{"TermWhileWaiting", SIGTERM, Moment::Waiting}),
                         [](const auto& info) { return std::string(info.param.name); });

// An X server of the test's own, which the test can take away.
class OwnDisplay {
public:
    // Starts from a random display number between 500 and 2499, so that tests running side by side
    // rarely meet, and steps up while a socket or a lock file shows the number in use.
    OwnDisplay() {
        std::random_device seed;
        int number = 500 + static_cast<int>(seed() % 2000);
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
               fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            ++number;
        }
        name_ = ":" + std::to_string(number);
        run_ = start_child("/usr/bin/Xvfb", {name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                           folder_.path());
        // The socket file appears once the server can be reached. A constructor cannot fail a
        // test, so the result is kept for ready(), which the test must check.
        ready_ = wait_until([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); }, 30s);
    }
    ~OwnDisplay() { take_away(); }
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    void take_away() {
        // Without this check a pid of 0 would send SIGKILL to the test's own process group, and -1
        // to every process it may signal.
        if (run_.pid > 0) {
            ::kill(run_.pid, SIGKILL);
            wait_child(run_, 10s);
        }
    }

private:
    // Declared first and so destroyed last, after the destructor has ended the X server.
    TempFolder folder_;
    ChildRun run_;
    std::string name_;
    bool ready_ = false;
};

TEST(Faults, TheDisplayGoneRunsTheStopSequenceThenExits) {
    OwnDisplay display;
    ASSERT_TRUE(display.ready());
    ShellOptions options;
    options.environment = {{"DISPLAY", display.name()}};
    ShellRun run(options);
    // The window has to be looked for on the display of this test, not on the one the other tests
    // share.
    ASSERT_TRUE(wait_until([&] { return run.only_main_visible(display.name()).has_value(); }, kPatience))
        << run.all_output();
    const pid_t server = run.server_pid();
    ASSERT_GT(server, 0);
    display.take_away();
    // No signal is involved here, so the status is a plain 1 instead of 128 plus a number, though
    // the stop sequence is the same.
    EXPECT_EQ(run.wait_end(), 1) << run.all_output();
    expect_orderly_stop(run, server);
}

}  // namespace
