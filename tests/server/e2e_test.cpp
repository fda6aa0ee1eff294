// SPDX-License-Identifier: MIT
// The real program under the test display, run from a copy in a temp folder with a fake analysis
// server beside it: the whole start-up, the hand-over, and the stop on close.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "shell_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvanta::testing;

void request_close(const X11Window& window) {
    ASSERT_EQ(
        std::system(
            (std::string("/usr/bin/python3 ") + X11_HELPER + " close " + std::to_string(window.id)).c_str()),
        0);
}

TEST(EndToEnd, StartsTheServerHandsOverAndStopsItWhenTheMainWindowCloses) {
    ShellRun run(true);
    ASSERT_TRUE(wait_until([&] { return run.only_splash_visible(); }, kPatience)) << run.all_output();

    std::optional<X11Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = run.only_main_visible()).has_value(); }, kPatience))
        << run.all_output();
    ASSERT_TRUE(wait_until([&] { return count_of(report_lines(run.report()), "get /") > 0; }, kPatience))
        << "the main window did not load the server's page";

    const std::string token = report_value(run.report(), "token");
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(report_value(run.report(), "cwd"), run.server_folder().string());
    EXPECT_EQ(report_value(run.report(), "argc"), "1");
    EXPECT_EQ(report_value(run.report(), "fds"), "0,1,2") << "the server inherited other descriptors";
    const Lines expected_start{
        "[Startup] Language: fr",
        "[Security] Token de securite genere",
        "[FastAPI] Repertoire application: " + quoted(run.app_dir()),
        "[FastAPI] Mode PRODUCTION (release build)",
        "[FastAPI] Mode STANDALONE detecte: " + quoted(run.server_folder()),
        "[FastAPI] Lancement backend: " + quoted(run.server_folder() / kLongName),
    };
    EXPECT_TRUE(contains_in_order(run.out(), expected_start)) << run.all_output();
    for (const auto& line : run.err()) {
        EXPECT_FALSE(line.starts_with("Erreur") || line.starts_with("[ERREUR]")) << line;
    }

    request_close(*main);
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    const Lines report = report_lines(run.report());
    EXPECT_EQ(count_of(report, "shutdown body=0"), 1u);
    EXPECT_EQ(::kill(std::stoi(report_value(run.report(), "pid")), 0), -1) << "the server still runs";
    const Lines out = run.out();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "[App] Fermeture demandée - arrêt du backend...");
    EXPECT_EQ(out.back(), "[App] Backend arrêté");
    EXPECT_EQ(run.all_output().find(token), std::string::npos) << "the token was written out";
}

TEST(EndToEnd, TheStopSequenceEndsByNameAServerThatIsAScript) {
    ShellOptions options;
    options.script_server = true;
    ShellRun run(options);
    std::optional<X11Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = run.only_main_visible()).has_value(); }, kPatience))
        << run.all_output();
    // Another run of the same script, which is not the shell's child: only the end by name
    // reaches it (the kernel runs the fake server for it, so its executable is not so named).
    orvanta::platform::LaunchSettings settings;
    settings.program = run.server_folder() / kLongName;
    const fs::path other_report = run.app_dir() / "other-report.txt";
    settings.extra_environment = {{"ORVANTA_FAKE_REPORT", other_report.string()}};
    auto started = orvanta::platform::start_process(settings);
    ASSERT_TRUE(started.ok()) << started.error();
    auto other = std::move(started).value();
    ASSERT_TRUE(report_has(other_report, "sleeping"));

    request_close(*main);
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    EXPECT_EQ(run.out().back(), "[App] Backend arrêté");
    // The end by name has been carried out before the shell ends.
    const auto end = orvanta::platform::process_end(other);
    EXPECT_TRUE(end && end->by_signal && end->code == SIGKILL) << "the other run of the script still runs";
    orvanta::platform::terminate_and_wait(other);
}

TEST(EndToEnd, TheMainWindowLeavesTheScreenBeforeTheServerIsStopped) {
    // The stand-in takes its time to answer the stop request, so the stop sequence is still
    // running when the test looks at the screen.
    ShellRun run(ShellOptions{true, "200", {{"ORVANTA_FAKE_SHUTDOWN_DELAY_MS", "1500"}}});
    std::optional<X11Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = run.only_main_visible()).has_value(); }, kPatience))
        << run.all_output();

    request_close(*main);
    ASSERT_TRUE(
        wait_until([&] { return count_of(report_lines(run.report()), "shutdown body=0") == 1; }, kPatience))
        << run.all_output();
    EXPECT_TRUE(viewable_windows(run.pid()).empty())
        << "the main window stays on screen while the server is stopped";
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    EXPECT_EQ(run.out().back(), "[App] Backend arrêté");
}

TEST(EndToEnd, NoServerFoundShowsTheErrorSendsNoRequestAndClosingTheSplashEndsTheApplication) {
    PortHolder port(404);  // in place of a server: counts what reaches it
    ASSERT_TRUE(port.bound()) << "port 8001 is taken by another program";
    ShellRun run(false);
    const std::string error = "Backend introuvable (ni standalone ni onefile) dans " + quoted(run.app_dir());
    const Lines expected_err{"[ERREUR] " + error, "Erreur au lancement de FastAPI: " + error};
    ASSERT_TRUE(wait_until([&] { return contains_in_order(run.err(), expected_err); }, kPatience))
        << run.all_output();
    ASSERT_TRUE(wait_until([&] { return run.only_splash_visible(); }, kPatience));
    std::this_thread::sleep_for(1s);  // an absence: give a stray request the time to arrive
    EXPECT_EQ(port.requests().size(), 0u);
    EXPECT_TRUE(run.only_splash_visible()) << "the splash window stays open with the error";

    request_close(viewable_windows(run.pid()).front());
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    const Lines out = run.out();
    EXPECT_EQ(count_of(out, "[App] Backend arrêté"), 0u);  // nothing was started, nothing to stop
    EXPECT_EQ(port.requests().size(), 0u);
}

TEST(EndToEnd, ClosingTheSplashWhileWaitingStopsTheServerAndEndsTheApplication) {
    ShellRun run(true, "503");  // started, but never ready
    ASSERT_TRUE(wait_until([&] { return count_of(report_lines(run.report()), "health") >= 2; }, kPatience))
        << run.all_output();
    ASSERT_TRUE(run.only_splash_visible());

    request_close(viewable_windows(run.pid()).front());
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    EXPECT_EQ(count_of(report_lines(run.report()), "shutdown body=0"), 1u);
    EXPECT_EQ(::kill(std::stoi(report_value(run.report(), "pid")), 0), -1) << "the server still runs";
    const Lines out = run.out();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "[App] Fermeture demandée - arrêt du backend...");
    EXPECT_EQ(out.back(), "[App] Backend arrêté");
    EXPECT_EQ(count_of(out, "[App] Fermeture demandée - arrêt du backend..."), 1u);
}

}  // namespace
