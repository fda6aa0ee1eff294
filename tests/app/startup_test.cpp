// SPDX-License-Identifier: MIT
// Start-up under a virtual display: the settings and language lines, the hidden main window, the
// fatal path of a failing set-up hook, and the real program's first lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>

#include "child.hpp"

using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::start_child;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_child;
using orvanta::testing::wait_until;
using namespace std::chrono_literals;

namespace {

void write_settings(const std::filesystem::path& base, const std::string& text) {
    std::filesystem::create_directories(base / "Orvanta");
    std::ofstream(base / "Orvanta" / "config.json", std::ios::binary) << text;
}

// Settings come from LOCALAPPDATA first; point it at the test's own folder.
std::vector<std::pair<std::string, std::string>> settings_in(const std::filesystem::path& base) {
    return {{"LOCALAPPDATA", base.string()}};
}

}  // namespace

TEST(Startup, WithoutSettingsFileStartsInFrenchWithHiddenMainWindowAndEndsWithZero) {
    TempFolder folder;
    auto run = start_child(STARTUP_PROBE, {"probe"}, settings_in(folder.path()), folder.path());
    ASSERT_EQ(wait_child(run, 60s), 0) << read_text(run.stderr_path);
    const auto lines = read_lines(run.stdout_path);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[Config] Using default config (fr)");
    EXPECT_EQ(lines[1], "[Startup] Language: fr");
    EXPECT_EQ(lines[2], "[Probe] main window: present");
    EXPECT_EQ(lines[3], "[Probe] visible windows: 0");
}

TEST(Startup, SettingsFileSayingEnglishIsLoadedAndLogged) {
    TempFolder folder;
    write_settings(folder.path(), "{\n  \"language\": \"en\"\n}");
    auto run = start_child(STARTUP_PROBE, {"probe"}, settings_in(folder.path()), folder.path());
    ASSERT_EQ(wait_child(run, 60s), 0) << read_text(run.stderr_path);
    const auto lines = read_lines(run.stdout_path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Config] Loaded language: en");
    EXPECT_EQ(lines[1], "[Startup] Language: en");
}

TEST(Startup, FailingSetupHookGivesTheFatalLineAndNonZeroExitWithNoWindowShown) {
    TempFolder folder;
    auto run = start_child(STARTUP_PROBE, {"fail"}, settings_in(folder.path()), folder.path());
    const int status = wait_child(run, 60s);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the process had to be killed";
    const auto errors = read_lines(run.stderr_path);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "error while running Orvanta application: the splash window could not be created");
    const std::string out = read_text(run.stdout_path);
    EXPECT_NE(out.find("[Probe] visible windows in hook: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Probe] visible windows after failure: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Probe] windows left after failure: 0\n"), std::string::npos) << out;
}

// The real program: its first lines, arguments ignored, and the main window never visible
// before the hand-over (no server beside this build's copy, so no hand-over happens).
TEST(Startup, RealProgramLogsLanguageFirstAndKeepsMainWindowHidden) {
    TempFolder folder;
    const auto program = folder.path() / "orvanta";
    std::filesystem::copy_file(ORVANTA_PROGRAM, program);
    write_settings(folder.path(), "{\"language\":\"en\"}");
    auto run = start_child(program, {"--ignored", "argument"}, settings_in(folder.path()), folder.path());
    ASSERT_TRUE(wait_until([&] { return read_text(run.stderr_path).find("Erreur au lancement") != std::string::npos; },
                           30s))
        << read_text(run.stderr_path);
    const auto lines = read_lines(run.stdout_path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Config] Loaded language: en");
    EXPECT_EQ(lines[1], "[Startup] Language: en");
    // Visible windows of the program: only the 500 x 350 splash, never the 1400 x 900 main window.
    const std::string command = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(run.pid) +
                                " 2>/dev/null); do xdotool getwindowgeometry $w; done";
    std::string geometry;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) geometry += buffer;
        pclose(pipe);
    }
    EXPECT_EQ(geometry.find("1400x900"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("500x350"), std::string::npos) << geometry;
    kill(run.pid, SIGKILL);
    wait_child(run, 10s);
}
