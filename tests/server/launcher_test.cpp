// SPDX-License-Identifier: MIT
// The launcher thread's work and the stop sequence, with real processes and loopback servers.
#include "server/launcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_report.hpp"
#include "loopback.hpp"
#include "output_capture.hpp"
#include "recording_backend.hpp"
#include "server/quoted_form.hpp"
#include "server/stop_sequence.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using orvanta::server::attempt_text;
using orvanta::server::LaunchPlan;
using orvanta::server::Readiness;
using orvanta::server::ServerNames;
using orvanta::server::ServerSlot;
using orvanta::server::wait_until_ready;
using orvanta::testing::LateServer;
using orvanta::testing::LoopbackServer;
using orvanta::testing::OutputCapture;
using orvanta::testing::RecordingBackend;
using orvanta::testing::ScratchFolder;
using Lines = std::vector<std::string>;

// Names of this test's own: ending processes by the product's names could hit another test's
// server running at the same moment.
const std::string kLongName = "orvtest_backend-" + std::to_string(::getpid()) + "-x86_64-unknown-linux-gnu";
const std::string kShortName = "orvtest_backend-" + std::to_string(::getpid());
// Must stay below the two names: objects at namespace scope in one file are initialised in the
// order they are written.
const ServerNames kNames{kLongName, kShortName};

// What a wait came to, together with the texts it sent to the splash page on the way.
struct Polled {
    Readiness readiness;
    Lines texts;
};

// Runs the wait with only the report hook set, so nothing watches the server process or looks at
// who listens on the port. The outcome then rests on the HTTP answers and the number of attempts.
// The initial Abandoned is a placeholder that the result overwrites.
Polled poll(const std::string& url, int attempts, unsigned request_timeout_ms = 2000) {
    Polled polled{Readiness::Abandoned, {}};
    orvanta::server::ReadinessHooks hooks;
    hooks.report = [&](std::string text) { polled.texts.push_back(std::move(text)); };
    polled.readiness = wait_until_ready(url, attempts, 1, request_timeout_ms, false, hooks).readiness;
    return polled;
}

// Builds the texts expected for the first `count` attempts: attempt_texts(2, 40) gives the ones
// ending in (1/40) and (2/40).
Lines attempt_texts(int count, int attempts) {
    Lines texts;
    for (int n = 1; n <= count; ++n) texts.push_back(attempt_text(n, attempts));
    return texts;
}

TEST(AttemptText, NumbersTheAttemptOutOfTheCount) {
    EXPECT_EQ(attempt_text(1, 40), "Démarrage du serveur... (1/40)");
    EXPECT_EQ(attempt_text(40, 40), "Démarrage du serveur... (40/40)");
}

// `health` lists the answers in turn, the last one being repeated: {503} alone serves all 40
// attempts. `attempts_made` is checked against the texts and against the requests received.
struct ReadinessCase {
    const char* name;
    std::vector<int> health;
    Readiness expected;
    int attempts_made;
    // Shown in test listings by name rather than as raw bytes.
    friend void PrintTo(const ReadinessCase& value, std::ostream* out) { *out << value.name; }
};

class ReadinessTest : public ::testing::TestWithParam<ReadinessCase> {};

// Each attempt must send one text and make one request. With {503, 200} the first answer is
// refused and the second accepted, so the texts are (1/40) and (2/40) and the server has counted
// two requests.
TEST_P(ReadinessTest, OnlyStatus200IsReady) {
    LoopbackServer server(GetParam().health);
    const Polled polled = poll(server.url("/health"), 40);
    EXPECT_EQ(polled.readiness, GetParam().expected);
    EXPECT_EQ(polled.texts, attempt_texts(GetParam().attempts_made, 40));
    EXPECT_EQ(server.health_requests(), static_cast<std::size_t>(GetParam().attempts_made));
}

// 201 and 204 are successes in HTTP and still do not count as ready. In the fourth row four such
// answers are passed over before the 200, which gives five attempts.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadinessTest,
    ::testing::Values(ReadinessCase{"ReadyAtOnce", {200}, Readiness::Ready, 1},
                      ReadinessCase{"UnavailableThenReady", {503, 200}, Readiness::Ready, 2},
                      ReadinessCase{"NoContentIsNotReady", {204, 204, 200}, Readiness::Ready, 3},
                      ReadinessCase{
                          "OtherStatusesAreNotReady", {404, 500, 201, 302, 200}, Readiness::Ready, 5},
                      ReadinessCase{"NeverReadyMakesExactly40Attempts", {503}, Readiness::TimedOut, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing listens yet while a server is starting, so a refusal must use up one attempt and not end
// the wait early: three attempts, three texts, then the timeout.
TEST(Readiness, ARefusedConnectionIsOneFailedAttempt) {
    const Polled polled = poll(orvanta::testing::refused_url("/health"), 3);
    EXPECT_EQ(polled.readiness, Readiness::TimedOut);
    EXPECT_EQ(polled.texts, attempt_texts(3, 3));
}

TEST(Readiness, AServerThatNeverAnswersCostsOneBoundedAttemptEach) {
    // With the product's time limit per request; without one the wait would never end.
    orvanta::testing::SilentServer silent;
    // Runs on its own thread so that the test can put a limit on the whole wait. Two attempts at
    // the product's time limit have to fit in the 60 seconds below; raise that figure if the limit
    // grows.
    auto polled = std::async(std::launch::async, [&] {
        return poll(silent.url("/health"), 2, orvanta::server::kHealthRequestTimeoutMs);
    });
    ASSERT_EQ(polled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Polled result = polled.get();
    EXPECT_EQ(result.readiness, Readiness::TimedOut);
    EXPECT_EQ(result.texts, attempt_texts(2, 2));
}

TEST(Readiness, StopsWhenTheApplicationIsEnding) {
    LoopbackServer server({503});
    int asked = 0;
    Lines texts;
    orvanta::server::ReadinessHooks hooks;
    hooks.report = [&](std::string text) { texts.push_back(std::move(text)); };
    // False for the first two calls and true from the third on, which leaves two texts. Asking the
    // hook more or less often per attempt would change that count.
    hooks.abandon = [&] { return ++asked > 2; };
    const auto outcome = wait_until_ready(server.url("/health"), 40, 1, 2000, false, hooks);
    EXPECT_EQ(outcome.readiness, Readiness::Abandoned);
    EXPECT_EQ(texts, attempt_texts(2, 40));
}

// Readiness counts only while our process runs, and never for a port another program held first.
struct OwnershipCase {
    const char* name;
    std::vector<int> health;  // the answers in turn; 0: nothing listens
    int server_ends_after;    // our process is seen ended from this attempt on; 0: never
    bool port_taken_before_start;
    Readiness expected;
    int attempts_made;
    friend void PrintTo(const OwnershipCase& value, std::ostream* out) { *out << value.name; }
};

class ReadinessOwnership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(ReadinessOwnership, Table) {
    const OwnershipCase& c = GetParam();
    // A leading 0 in the list selects an address that refuses connections, and then no server is
    // created at all.
    const bool listening = c.health.front() != 0;
    std::optional<LoopbackServer> server;
    if (listening) server.emplace(c.health);
    const std::string url = listening ? server->url("/health") : orvanta::testing::refused_url("/health");
    int attempt = 0;
    orvanta::server::ReadinessHooks hooks;
    // Counts the attempts by their texts. The server_end hook reads the same counter, so the text
    // of an attempt has to go out before the process is looked at.
    hooks.report = [&](std::string) { ++attempt; };
    hooks.server_end = [&]() -> std::optional<orvanta::platform::ProcessEnd> {
        // With server_ends_after at 2, the process is seen running during attempt 1 and ended from
        // attempt 2 on.
        if (c.server_ends_after == 0 || attempt < c.server_ends_after) return std::nullopt;
        return orvanta::platform::ProcessEnd{false, 3};
    };
    const auto outcome = wait_until_ready(url, 5, 1, 2000, c.port_taken_before_start, hooks);
    EXPECT_EQ(outcome.readiness, c.expected);
    EXPECT_EQ(attempt, c.attempts_made);
    // Only this outcome carries the way the process ended; 3 is the exit status handed out by the
    // hook above.
    if (c.expected == Readiness::ServerEnded) {
        EXPECT_EQ(outcome.end.code, 3);
    }
}

// Once our process has ended, any answer on the port, even a 503, must come from another program,
// hence PortTaken; with no answer the result is ServerEnded. When the port was taken before the
// start, a 200 is not accepted: the wait goes on until our process is seen ended (attempt 3) or
// the attempts run out (5), and both end as PortTaken, not as a timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadinessOwnership,
    ::testing::Values(OwnershipCase{"OursAnswers", {503, 200}, 0, false, Readiness::Ready, 2},
                      OwnershipCase{"OursEndsWhileNothingAnswers", {0}, 2, false, Readiness::ServerEnded, 2},
                      OwnershipCase{"OursEndsWhileThePortAnswers", {200}, 1, false, Readiness::PortTaken, 1},
                      OwnershipCase{
                          "OursEndsWhileThePortAnswersAnError", {503}, 2, false, Readiness::PortTaken, 2},
                      OwnershipCase{"ThePortWasTakenBeforeOurStart", {200}, 3, true, Readiness::PortTaken, 3},
                      OwnershipCase{"ThePortWasTakenAndOursRuns", {200}, 0, true, Readiness::PortTaken, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A ready answer counts only when every listener on the port is ours; another one ends the wait.
struct SurveyCase {
    const char* name;
    // The first two rows differ in the second flag alone, and that turns Ready into PortTaken.
    orvanta::server::PortSurvey survey;
    Readiness expected;
    int attempts_made;
    friend void PrintTo(const SurveyCase& value, std::ostream* out) { *out << value.name; }
};

class ReadinessListeners : public ::testing::TestWithParam<SurveyCase> {};

// The server answers 200 each time, so the differences between the rows come from the survey.
TEST_P(ReadinessListeners, Table) {
    LoopbackServer server({200});
    int attempt = 0;
    orvanta::server::ReadinessHooks hooks;
    hooks.report = [&](std::string) { ++attempt; };
    hooks.port_survey = [&] { return GetParam().survey; };
    EXPECT_EQ(wait_until_ready(server.url("/health"), 3, 1, 2000, false, hooks).readiness, GetParam().expected);
    EXPECT_EQ(attempt, GetParam().attempts_made);
}

// A foreign listener ends the wait on the first attempt. Seeing no listener proves nothing either
// way, so the launcher tries again, here three times, and then gives up with the timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadinessListeners,
    ::testing::Values(SurveyCase{"EveryListenerIsOurs", {true, false, true, false}, Readiness::Ready, 1},
                      SurveyCase{"AnotherListener", {true, true, true, false}, Readiness::PortTaken, 1},
                      SurveyCase{"NoListenerSeen", {false, false, false, false}, Readiness::TimedOut, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A ready answer counts only once the address our server left free is held: connections that
// linger there are waited out attempt by attempt, another program's socket ends the wait.
struct HoldCase {
    const char* name;
    std::vector<orvanta::server::HoldOutcome> outcomes;  // one per answer that counts, the last repeated
    // How long lingering connections may be waited out before they start to use up attempts.
    std::chrono::milliseconds linger_patience;
    Readiness expected;
    int attempts_made;
    friend void PrintTo(const HoldCase& value, std::ostream* out) { *out << value.name; }
};

class ReadinessHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(ReadinessHold, Table) {
    LoopbackServer server({200});
    int attempt = 0;
    std::size_t asked = 0;
    orvanta::server::ReadinessHooks hooks;
    hooks.report = [&](std::string) { ++attempt; };
    hooks.take_hold = [&] {
        const auto& outcomes = GetParam().outcomes;
        // Walks through the list and then stays on its last entry: with two outcomes the calls get
        // entries 0, 1, 1 and so on. The list must not be empty, as size() - 1 would wrap around
        // to a huge index.
        return outcomes[std::min(asked++, outcomes.size() - 1)];
    };
    hooks.linger_patience = GetParam().linger_patience;
    // Four attempts are allowed, while `attempt` counts the texts sent, so the second can exceed
    // the first when waiting out connections is free.
    EXPECT_EQ(wait_until_ready(server.url("/health"), 4, 1, 2000, false, hooks).readiness,
              GetParam().expected);
    EXPECT_EQ(attempt, GetParam().attempts_made);
}

using orvanta::server::HoldOutcome;
// Far longer than a row takes to run, so in the rows that use it the patience does not run out.
constexpr std::chrono::milliseconds kLong{60'000};
// Five lingering answers and then a hold make six texts although four attempts are allowed. With a
// patience of zero each lingering answer costs an attempt, so the fourth ends in the timeout. A
// socket of another program ends the wait at once, also after lingering.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadinessHold,
    ::testing::Values(HoldCase{"HeldAtOnce", {HoldOutcome::Held}, kLong, Readiness::Ready, 1},
                      // Waiting out lingering connections counts no attempt (4 are allowed).
                      HoldCase{"LingeringLongerThanTheAttemptsThenHeld",
                               {HoldOutcome::Lingering, HoldOutcome::Lingering, HoldOutcome::Lingering,
                                HoldOutcome::Lingering, HoldOutcome::Lingering, HoldOutcome::Held},
                               kLong,
                               Readiness::Ready,
                               6},
                      HoldCase{"LingeringPastItsPatience",
                               {HoldOutcome::Lingering},
                               std::chrono::milliseconds{0},
                               Readiness::TimedOut,
                               4},
                      HoldCase{"TakenByAnotherProgram", {HoldOutcome::Taken}, kLong, Readiness::PortTaken, 1},
                      HoldCase{"LingeringThenTaken",
                               {HoldOutcome::Lingering, HoldOutcome::Taken},
                               kLong,
                               Readiness::PortTaken,
                               2}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag chooses the wording: false takes the number as an exit status, true as a signal.
TEST(Readiness, FailureTextsNameTheServersEnd) {
    EXPECT_EQ(orvanta::server::server_ended_text({false, 3}),
              "Le serveur s'est arrêté avant d'être prêt (code de sortie 3)");
    EXPECT_EQ(orvanta::server::server_ended_text({true, 9}),
              "Le serveur s'est arrêté avant d'être prêt (signal 9)");
    EXPECT_EQ(orvanta::server::port_taken_text(), "Le port 8001 est déjà utilisé par un autre programme");
}

// One launcher run against a recording backend, a temp application folder and a loopback server.
struct LauncherRun {
    // Has to come first: `report` is built from its path, and being destroyed last it outlives the
    // server that the destructor ends.
    ScratchFolder app;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    // Shared with the launcher, which records the started process here; the tests read it after
    // the run and some mark it as ending beforehand.
    std::shared_ptr<ServerSlot> slot = std::make_shared<ServerSlot>();
    fs::path report = app.path() / "report.txt";
    std::string token = "token-of-this-run";
    Lines out;
    Lines err;

    // Copies the fake server to the place where the launcher should find it, under the file name
    // that the launcher looks for. The copy keeps the run permission of the original.
    fs::path place_server(const fs::path& relative) {
        // Joining an absolute path to the folder yields that absolute path, so a caller may also
        // pass a full path inside the folder, as the hand-over test does.
        const fs::path target = app.path() / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(FAKE_SERVER, target);
        return target;
    }

    // The health address starts answering once the server has been started, as our server's would.
    void serve_health_once_started(LateServer& health, std::function<void(const std::string&)> also = {}) {
        // `health` is held by reference and must outlive the run. The opening bracket in the
        // prefix matters: the plain "Démarrage du serveur..." is sent before the process is
        // started, and an address answering by then would be found taken by the check before the
        // start.
        backend->on_record([&health, also = std::move(also)](const std::string& line) {
            if (line.starts_with("status: Démarrage du serveur... (")) health.start();
            if (also) also(line);
        });
    }

    // Given to the server's environment for this run.
    std::vector<std::pair<std::string, std::string>> environment;
    // The page signals the launcher waits on; none: it does not wait.
    std::shared_ptr<orvanta::shell::PageSignals> signals;
    std::optional<fs::path> app_dir;      // instead of the temp folder's absolute path
    bool check_port_before_start = true;  // as the product does
    // Keeps 40 attempts short. A test that needs a real process to start and end during the wait
    // sets the product's pause instead.
    unsigned pause_ms = 1;

    // Carries out one whole launcher run on the calling thread and returns when the launcher has
    // finished. The server it started may still be running then, recorded in the slot.
    void run(const std::string& health_url, int attempts = 40) {
        LaunchPlan plan;
        plan.app_dir = app_dir.value_or(app.path());
        plan.names = kNames;
        plan.health_url = health_url;
        plan.attempts = attempts;
        plan.pause_ms = pause_ms;
        plan.check_port_before_start = check_port_before_start;
        ::setenv("ORVANTA_FAKE_REPORT", report.c_str(), 1);
        // The server gets these through the environment it inherits from this process. They are
        // removed after the run so that servers started by later tests do not see them.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        OutputCapture capture(app.path());
        orvanta::server::run_launcher(
            {backend->add_window("splashscreen"), backend->add_window("main"), token, slot, signals}, plan);
        // Standard output and error go back to normal before any check, so that messages of the
        // test framework do not end up in the captured lines.
        capture.restore();
        ::unsetenv("ORVANTA_FAKE_REPORT");
        for (const auto& [name, value] : environment) ::unsetenv(name.c_str());
        out = capture.out_lines();
        err = capture.err_lines();
    }

    // A launcher run leaves its server running after a hand-over and also after a timeout, and the
    // fake one would sleep for ever. The lock is the one that guards the slot elsewhere.
    ~LauncherRun() {
        std::lock_guard lock(slot->mutex);
        if (slot->process) orvanta::platform::terminate_and_wait(*slot->process);
    }
};

// Uses the program's own quoting, so the expected lines follow it; these tests therefore do not
// check the quoted form itself.
std::string quoted(const fs::path& path) { return orvanta::server::quoted_path(path); }

TEST(Launcher, StartsTheServerWaitsAndHandsOver) {
    LauncherRun run;
    const fs::path folder = run.app.path() / "binaries" / "backend";
    const fs::path server = run.place_server(folder / kLongName);
    // Both names are present, and the log below must show that the long one is started.
    run.place_server(folder / kShortName);
    LateServer health({200});
    run.serve_health_once_started(health);
    run.run(health.url("/health"));

    // The order is part of the check: the main window is pointed at the server before the splash
    // window closes, and is shown and focused after that.
    EXPECT_EQ(run.backend->lines(),
              (Lines{"status: Initialisation d'Orvanta...", "status: Démarrage du serveur...",
                     "status: Démarrage du serveur... (1/40)", "status: Serveur prêt !",
                     "status: Chargement de l'interface...",
                     "eval main: window.location.replace('http://localhost:8001')", "close splashscreen",
                     "show main", "focus main"}));
    EXPECT_EQ(run.out, (Lines{"[FastAPI] Repertoire application: " + quoted(run.app.path()),
                              "[FastAPI] Mode PRODUCTION (release build)",
                              "[FastAPI] Mode STANDALONE detecte: " + quoted(folder),
                              "[FastAPI] Lancement backend: " + quoted(server)}));
    EXPECT_TRUE(run.err.empty());
    EXPECT_TRUE(run.slot->handed_over);

    ASSERT_TRUE(run.slot->process.has_value());
    // The fake server writes "sleeping" after all its other lines, so once it is there the values
    // read below are complete. It sleeps because no port is set for it; the health answers come
    // from `health`.
    ASSERT_TRUE(orvanta::testing::report_has(run.report, "sleeping"));
    EXPECT_EQ(orvanta::testing::report_value(run.report, "token"), run.token);
    EXPECT_EQ(orvanta::testing::report_value(run.report, "cwd"), folder.string());
    // The program name alone, so the server was given no arguments.
    EXPECT_EQ(orvanta::testing::report_value(run.report, "argc"), "1");
    EXPECT_EQ(orvanta::testing::report_value(run.report, "pid"), std::to_string(run.slot->process->pid()));
}

// One way of finding the server. `lines` is a function because the temp folder, which appears in
// the log, is known only when the test runs.
struct ModeCase {
    const char* name;
    std::string server;  // relative to the application folder
    // Empty stands for the application folder itself.
    std::string working_directory;
    std::function<Lines(const fs::path& app)> lines;
    // Shown in test listings by name rather than as raw bytes.
    friend void PrintTo(const ModeCase& value, std::ostream* out) { *out << value.name; }
};

class LauncherModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LauncherModes, LogTheModeAndStartInItsWorkingDirectory) {
    // The health address refuses, so after one attempt the run ends with the timeout failure,
    // which leaves the server running and recorded.
    LauncherRun run;
    run.place_server(GetParam().server);
    run.run(orvanta::testing::refused_url("/health"), 1);

    const fs::path app = run.app.path();
    Lines expected_out{"[FastAPI] Repertoire application: " + quoted(app),
                       "[FastAPI] Mode PRODUCTION (release build)"};
    for (const auto& line : GetParam().lines(app)) expected_out.push_back(line);
    EXPECT_EQ(run.out, expected_out);
    // One attempt gives the text (1/1), then the error, and no event for the main window.
    EXPECT_EQ(run.backend->lines(),
              (Lines{"status: Initialisation d'Orvanta...", "status: Démarrage du serveur...",
                     "status: Démarrage du serveur... (1/1)",
                     "error: Le serveur n'a pas pu démarrer dans le temps imparti"}));
    EXPECT_EQ(run.err,
              Lines{"Erreur au démarrage du serveur: Le serveur n'a pas pu démarrer dans le temps imparti"});
    ASSERT_TRUE(run.slot->process.has_value());
    ASSERT_TRUE(orvanta::testing::report_has(run.report, "sleeping"));
    EXPECT_EQ(::kill(static_cast<pid_t>(run.slot->process->pid()), 0), 0);  // not stopped
    const fs::path working_directory =
        GetParam().working_directory.empty() ? app : app / GetParam().working_directory;
    // Safe to read now, since "sleeping" has been seen and the folder is reported before it.
    EXPECT_EQ(orvanta::testing::report_value(run.report, "cwd"), working_directory.string());
    EXPECT_FALSE(run.slot->handed_over);
}

// The standalone layout logs two lines, the other two layouts one each. A one-file server lies in
// "binaries" but is started in the application folder, whereas the standalone ones run in their
// own folder.
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherModes,
    ::testing::Values(
        ModeCase{"Standalone", "backend/" + kLongName, "backend",
                 [](const fs::path& app) {
                     return Lines{"[FastAPI] Mode STANDALONE detecte: " + quoted(app / "backend"),
                                  "[FastAPI] Lancement backend: " + quoted(app / "backend" / kLongName)};
                 }},
        ModeCase{"StandaloneLegacy", "resources/binaries/backend/" + kShortName, "resources/binaries/backend",
                 [](const fs::path& app) {
                     return Lines{"[FastAPI] Mode STANDALONE (legacy) detecte: " +
                                  quoted(app / "resources" / "binaries" / "backend")};
                 }},
        ModeCase{"OneFile", "binaries/" + kShortName, "",
                 [](const fs::path& app) {
                     return Lines{"[FastAPI] Mode ONEFILE detecte: " + quoted(app / "binaries" / kShortName)};
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// `prepare` lays out the application folder before the run, and `error` gives the text expected
// for it.
struct FailureCase {
    const char* name;
    std::function<void(LauncherRun&)> prepare;
    std::function<std::string(const fs::path& app)> error;
    // A search that finds nothing writes a line of its own, marked [ERREUR], ahead of the launch
    // error; a server that was found but cannot be started does not.
    bool not_found;
    // Shown in test listings by name rather than as raw bytes.
    friend void PrintTo(const FailureCase& value, std::ostream* out) { *out << value.name; }
};

class LaunchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LaunchFailure, IsShownOnTheSplashPageAndNoRequestIsMade) {
    LauncherRun run;
    GetParam().prepare(run);
    // Ready to answer 200 throughout, so a count of zero at the end means that no request was
    // made, not that one failed.
    LoopbackServer health({200});
    run.run(health.url("/health"));

    const std::string error = GetParam().error(run.app.path());
    EXPECT_EQ(run.backend->lines(),
              (Lines{"status: Initialisation d'Orvanta...", "status: Démarrage du serveur...",
                     "error: Impossible de démarrer le serveur: " + error}));
    Lines expected_err;
    if (GetParam().not_found) expected_err.push_back("[ERREUR] " + error);
    expected_err.push_back("Erreur au lancement de FastAPI: " + error);
    EXPECT_EQ(run.err, expected_err);
    EXPECT_EQ(health.health_requests(), 0u);
    EXPECT_FALSE(run.slot->process.has_value());
}

// In the last three rows something is found under the right name and the system refuses to run it.
// A folder or a file without run permission gives error 13, a file that may be run but has no
// known program format gives error 8.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchFailure,
    ::testing::Values(
        FailureCase{"NothingFound", [](LauncherRun& run) { run.app.file("binaries/unrelated"); },
                    [](const fs::path& app) {
                        return "Backend introuvable (ni standalone ni onefile) dans " + quoted(app);
                    },
                    true},
        FailureCase{"AFolderBearingTheLongName",
                    [](LauncherRun& run) { run.app.folder("binaries/backend/" + kLongName); },
                    [](const fs::path&) { return std::string("Permission denied (os error 13)"); }, false},
        FailureCase{"AFileWithoutRunPermission",
                    [](LauncherRun& run) {
                        const auto path = run.place_server(fs::path("backend") / kLongName);
                        // Takes away the run permission that came with the copy.
                        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
                    },
                    [](const fs::path&) { return std::string("Permission denied (os error 13)"); }, false},
        FailureCase{"AFileThatIsNotAProgram",
                    [](LauncherRun& run) {
                        const auto path = run.app.file(kShortName, "not a program\n");
                        // Grants the run permission, so that the start fails on the contents and
                        // not on the permission.
                        fs::permissions(path, fs::perms::owner_all);
                    },
                    [](const fs::path&) { return std::string("Exec format error (os error 8)"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Launcher, StartsNothingOnceTheApplicationIsEnding) {
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    run.slot->ending = true;  // the user closed the splash window during the first pause
    LoopbackServer health({200});
    run.run(health.url("/health"));
    EXPECT_EQ(run.backend->lines(),
              (Lines{"status: Initialisation d'Orvanta...", "status: Démarrage du serveur..."}));
    EXPECT_FALSE(run.slot->process.has_value());
    // The fake server creates this file as one of its first steps, so its absence backs up the
    // empty slot: no process was started.
    EXPECT_FALSE(fs::exists(run.report));
    EXPECT_EQ(health.health_requests(), 0u);
}

TEST(Launcher, HandsNothingOverOnceTheUserHasClosedTheSplashWindow) {
    // The user closes the splash window just as the main window is pointed at the server: the
    // close handler marks the application as ending, and the launcher leaves the windows alone.
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    LateServer health({200});
    // Acts on the last event before the splash window would be closed, which puts the change just
    // ahead of the launcher's final look at the slot. The slot is captured by its shared pointer,
    // and the lock is needed because the launcher uses the same slot.
    run.serve_health_once_started(health, [slot = run.slot](const std::string& line) {
        if (!line.starts_with("eval main")) return;
        std::lock_guard lock(slot->mutex);
        slot->ending = true;
    });
    run.run(health.url("/health"));
    // Compared with a full hand-over, the closing of the splash window and the showing and
    // focusing of the main one are missing.
    EXPECT_EQ(run.backend->lines(),
              (Lines{"status: Initialisation d'Orvanta...", "status: Démarrage du serveur...",
                     "status: Démarrage du serveur... (1/40)", "status: Serveur prêt !",
                     "status: Chargement de l'interface...",
                     "eval main: window.location.replace('http://localhost:8001')"}));
    EXPECT_FALSE(run.slot->handed_over);
}

TEST(Launcher, AServerThatEndsBeforeItIsReadyIsAFailureNamingItsExitStatus) {
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    run.environment = {{"ORVANTA_FAKE_EXIT", "7"}};
    // The product's pause: the wait must outlast the server's start and end, however slow.
    run.pause_ms = orvanta::server::kHealthAttemptPauseMs;
    run.run(orvanta::testing::refused_url("/health"));
    const std::string text = "Le serveur s'est arrêté avant d'être prêt (code de sortie 7)";
    const Lines lines = run.backend->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "error: " + text);
    // Using up all the attempts would give 43 lines: two status texts, 40 attempts and the error.
    // Fewer than 40 shows that the wait was cut short.
    EXPECT_LT(lines.size(), 40u) << "the wait went on after the server had ended";
    EXPECT_EQ(run.err, Lines{"Erreur au démarrage du serveur: " + text});
}

TEST(Launcher, APortHeldBeforeTheStartIsNeverTakenForOurServer) {
    // Another program answers on the health address before ours starts; ours cannot listen and
    // ends, as a real server would.
    LoopbackServer other({200});
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    // Status 3 is also what the fake server returns when it cannot bind its port.
    run.environment = {{"ORVANTA_FAKE_EXIT", "3"}};
    run.run(other.url("/health"));
    const std::string text = "Le port 8001 est déjà utilisé par un autre programme";
    const Lines lines = run.backend->lines();
    ASSERT_FALSE(lines.empty());
    // The text names port 8001 whatever port the loopback server of the test uses.
    EXPECT_EQ(lines.back(), "error: " + text);
    for (const auto& line : lines)
        EXPECT_FALSE(line.starts_with("eval main")) << "handed over to another program";
    EXPECT_FALSE(run.slot->handed_over);
    EXPECT_EQ(run.err, Lines{"Erreur au démarrage du serveur: " + text});
}

TEST(Launcher, StartsTheServerFromARelativeApplicationFolder) {
    // The application folder falls back to "." when the shell's own path cannot be read.
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is changed just for the run and put
    // back before the first check, which could leave the test early.
    fs::current_path(run.app.path());
    run.app_dir = ".";
    run.run(orvanta::testing::refused_url("/health"), 1);
    fs::current_path(previous);
    // This prefix belongs to a failed wait; a server that could not be started would give "Erreur
    // au lancement de FastAPI" instead.
    EXPECT_TRUE(run.err.size() == 1 && run.err.front().starts_with("Erreur au démarrage du serveur: "))
        << (run.err.empty() ? "" : run.err.front());
    ASSERT_TRUE(run.slot->process.has_value());
    ASSERT_TRUE(orvanta::testing::report_has(run.report, "sleeping"));
    // The server starts in "backend", so a relative program path must not be resolved from there:
    // "./backend/<name>" would then be looked for in "backend/backend".
    EXPECT_EQ(fs::path(orvanta::testing::report_value(run.report, "cwd")), run.app.path() / "backend");
}

TEST(Launcher, SendsItsFirstEventOnlyOnceTheSplashPageListens) {
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    run.signals = std::make_shared<orvanta::shell::PageSignals>();
    // Set up before the launcher thread exists, so that the signal is already known when the
    // launcher begins to wait for it.
    run.signals->watch(orvanta::server::kSplashListeningEvent);  // as the application does
    LateServer health({200});
    run.serve_health_once_started(health);
    // Declared after `run` and `health`, so if a check leaves the test early, this future is
    // destroyed first and waits for the thread that still uses them.
    auto done = std::async(std::launch::async, [&] { run.run(health.url("/health")); });
    // An absence: give an early event the time to show.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    // Neither an event nor a server may show up before the signal, so the wait comes ahead of
    // everything else the launcher does.
    EXPECT_TRUE(run.backend->lines().empty());
    EXPECT_FALSE(fs::exists(run.report)) << "the server was started before the page listened";
    run.signals->raise(orvanta::server::kSplashListeningEvent);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Lines lines = run.backend->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "status: Initialisation d'Orvanta...");
    // The last event of a full hand-over, which shows that the launcher went on normally after the
    // signal.
    EXPECT_EQ(lines.back(), "focus main");
}

TEST(Launcher, SendsAnywayWhenTheSplashPageNeverSaysItListens) {
    LauncherRun run;
    // Present but not raised by anyone, so the launcher has to give up waiting by itself.
    run.signals = std::make_shared<orvanta::shell::PageSignals>();
    run.run(orvanta::testing::refused_url("/health"));  // nothing to find: a launch failure
    const Lines lines = run.backend->lines();
    // The two opening status texts and the error. No server was placed, so the run ends right
    // after the wait for the page.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "status: Initialisation d'Orvanta...");
    EXPECT_TRUE(lines.back().starts_with("error: Impossible de démarrer le serveur: Backend introuvable"));
}

TEST(Launcher, EndsWithoutAnEventWhenTheApplicationEndsWhileWaitingForTheSplashPage) {
    LauncherRun run;
    run.place_server(fs::path("backend") / kLongName);
    run.signals = std::make_shared<orvanta::shell::PageSignals>();
    auto done = std::async(std::launch::async, [&] { run.run(orvanta::testing::refused_url("/health")); });
    {
        std::lock_guard lock(run.slot->mutex);
        // Nothing orders this against the launcher thread: the mark may be set before the launcher
        // starts to wait or while it is waiting, and the run must end in both cases.
        run.slot->mark_ending();
    }
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(run.backend->lines().empty());
    EXPECT_FALSE(run.slot->process.has_value());
}

TEST(StopSequence, AsksTheServerToStopThenEndsItAndEveryProcessOfItsNames) {
    ScratchFolder scratch;
    const fs::path report = scratch.path() / "report.txt";
    ::setenv("ORVANTA_FAKE_REPORT", report.c_str(), 1);
    // Each copy gets a folder of its own because two of them bear the same file name. EXPECT is
    // used since ASSERT returns without a value, which a lambda that returns a process cannot do.
    const auto start = [&](const fs::path& relative) {
        const fs::path program = scratch.path() / relative;
        fs::create_directories(program.parent_path());
        fs::copy_file(FAKE_SERVER, program);
        orvanta::platform::LaunchSettings settings;
        settings.program = program;
        auto started = orvanta::platform::start_process(settings);
        EXPECT_TRUE(started.ok());
        return std::move(started).value();
    };
    auto recorded = start(fs::path("a") / kLongName);
    auto other_long = start(fs::path("b") / kLongName);  // e.g. another instance's server
    auto other_short = start(fs::path("c") / kShortName);
    ::unsetenv("ORVANTA_FAKE_REPORT");
    // All three must have got as far as their report, so that the stop sequence meets running
    // servers under their own names. They share one report file, so each is recognised by its pid.
    for (const auto* child : {&recorded, &other_long, &other_short}) {
        ASSERT_TRUE(orvanta::testing::report_has(report, "pid=" + std::to_string(child->pid())));
    }
    // Noted before the process is moved into the slot, for the check after it has ended.
    const auto recorded_pid = static_cast<pid_t>(recorded.pid());

    ServerSlot slot;
    // The slot knows just this one; the other two can be reached by their names alone.
    slot.process = std::move(recorded);
    LoopbackServer server({200});
    OutputCapture capture(scratch.path());
    orvanta::server::stop_server(slot, server.url("/api/shutdown"), kNames);
    capture.restore();

    EXPECT_EQ(server.shutdown_bodies(), Lines{""});
    // The line about the requested closing is not expected here: stop_server prints only the final
    // one.
    EXPECT_EQ(capture.out_lines(), Lines{"[App] Backend arrêté"});
    EXPECT_FALSE(slot.process.has_value());
    EXPECT_TRUE(slot.ending);
    EXPECT_EQ(::kill(recorded_pid, 0), -1);  // ended and reaped
    for (const auto* child : {&other_long, &other_short}) {
        int status = 0;
        // The other two are children of the test and still wait to be reaped, so their end can be
        // read here. SIGKILL shows that they were ended from outside and did not finish by
        // themselves.
        ASSERT_EQ(::waitpid(static_cast<pid_t>(child->pid()), &status, 0), static_cast<pid_t>(child->pid()));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    // A second close finds the slot empty: no request, no line.
    OutputCapture again(scratch.path());
    orvanta::server::stop_server(slot, server.url("/api/shutdown"), kNames);
    again.restore();
    EXPECT_EQ(server.shutdown_bodies().size(), 1u);
    EXPECT_TRUE(again.out_lines().empty());
}

// The process ends at once and the address refuses the request, so neither the polite stop nor the
// forced one finds anything to act on. The sequence must still empty the slot and print its line.
TEST(StopSequence, AServerAlreadyGoneIsNoHindrance) {
    orvanta::platform::LaunchSettings settings;
    settings.program = "/bin/true";
    auto started = orvanta::platform::start_process(settings);
    ASSERT_TRUE(started.ok());
    ServerSlot slot;
    slot.process = std::move(started).value();
    ScratchFolder scratch;
    OutputCapture capture(scratch.path());
    orvanta::server::stop_server(slot, orvanta::testing::refused_url("/api/shutdown"), kNames);
    capture.restore();
    EXPECT_EQ(capture.out_lines(), Lines{"[App] Backend arrêté"});
    EXPECT_FALSE(slot.process.has_value());
}

}  // namespace
