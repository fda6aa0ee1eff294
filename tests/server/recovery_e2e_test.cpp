// SPDX-License-Identifier: MIT
// The real program when the display engine's web process behind the main window ends: the page
// comes back from the stand-in server, and when the process keeps ending, a notice with a reload
// button takes its place, in the interface language of the moment.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "page_text.hpp"
#include "shell_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvanta::testing;

constexpr const char* kCrashLine = "[App] Le moteur d'affichage s'est arrêté (plantage) : rechargement";

struct WebProcess {
    pid_t pid = 0;
    unsigned long long started = 0;  // clock ticks after boot
};

// The shell's web engine processes that render pages (the kernel cuts names at 15 characters).
std::vector<WebProcess> web_processes_of(pid_t shell) {
    std::vector<WebProcess> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        int parent = 0;
        char state = 0;
        unsigned long long started = 0;
        // The state, the parent, then 17 fields up to the start time.
        if (std::sscanf(text.c_str() + close + 1,
                        " %c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                        &state, &parent, &started) != 3)
            continue;
        if (parent == shell && state != 'Z' && name.starts_with("WebKitWebProces"))
            found.push_back({pid, started});
    }
    ::closedir(proc);
    return found;
}

// Kills the main window's web process, once it is the only one left (the splash window's has
// gone with it) and is not one killed before.
::testing::AssertionResult kill_main_web_process(const ShellRun& run, std::set<pid_t>& killed) {
    pid_t target = 0;
    const bool found = wait_until(
        [&] {
            const auto processes = web_processes_of(run.pid());
            target =
                processes.size() == 1 && !killed.contains(processes.front().pid) ? processes.front().pid : 0;
            return target != 0;
        },
        kPatience);
    if (!found) return ::testing::AssertionFailure() << "no single new web process of the shell";
    killed.insert(target);
    if (::kill(target, SIGKILL) != 0) return ::testing::AssertionFailure() << "kill failed";
    return ::testing::AssertionSuccess();
}

std::size_t page_loads(const ShellRun& run) { return count_of(report_lines(run.report()), "get /"); }

struct LanguageCase {
    const char* settings;  // written once the interface shows; nullptr: no settings file
    const char* message;
    const char* button;
};

TEST(DisplayRecovery, EndedWebProcessReloadsThePageThenTheNoticeShowsAndItsButtonBringsThePageBack) {
    const std::vector<LanguageCase> cases{
        {nullptr, "L'affichage d'Orvanta s'est arrêté plusieurs fois.", "Recharger"},
        // Written after the start: the language is the one of the moment the process ends.
        {"{\n  \"language\": \"en\"\n}", "Orvanta's display stopped several times.", "Reload"},
    };
    for (const LanguageCase& test : cases) {
        SCOPED_TRACE(test.button);
        ShellRun run(true);
        std::optional<X11Window> main;
        ASSERT_TRUE(wait_until([&] { return (main = run.only_main_visible()).has_value(); }, kPatience))
            << run.all_output();
        ASSERT_TRUE(wait_until([&] { return page_loads(run) == 1; }, kPatience)) << run.all_output();
        if (test.settings != nullptr) {
            fs::create_directories(run.app_dir() / "Orvanta");
            std::ofstream(run.app_dir() / "Orvanta" / "config.json") << test.settings;
        }

        // Ends the process until the notice shows; each end is logged, and until the notice the
        // page is loaded again from the server.
        std::set<pid_t> killed;
        std::size_t ends = 0;
        std::string shown;
        std::chrono::steady_clock::duration first_four{};
        const auto first_kill = std::chrono::steady_clock::now();
        while (shown.find(test.message) == std::string::npos) {
            ASSERT_LT(ends, 12u) << "the notice never showed";
            ASSERT_TRUE(kill_main_web_process(run, killed)) << run.all_output();
            ++ends;
            ASSERT_TRUE(wait_until([&] { return count_of(run.out(), kCrashLine) == ends; }, kPatience))
                << run.all_output();
            if (ends == 4) first_four = std::chrono::steady_clock::now() - first_kill;
            ASSERT_TRUE(wait_until(
                [&] {
                    if (page_loads(run) == ends + 1) return true;
                    shown = copied_text_of(*main);
                    return shown.find(test.message) != std::string::npos;
                },
                kPatience))
                << "neither the page nor the notice after end " << ends << "\n"
                << run.all_output();
        }
        EXPECT_GE(ends, 4u) << "the notice came before three reloads";
        // Four ends within a minute (as the test measures it, which can only be longer than as
        // the shell does): the fourth shows the notice.
        if (first_four < 60s) {
            EXPECT_EQ(ends, 4u);
        }
        EXPECT_NE(shown.find(test.button), std::string::npos) << shown;
        EXPECT_EQ(page_loads(run), ends) << "the page was loaded again past the limit";

        ASSERT_TRUE(type_keys(*main, "Tab Return"));
        ASSERT_TRUE(wait_until([&] { return page_loads(run) == ends + 1; }, kPatience))
            << "the button did not load the page";
        ASSERT_TRUE(wait_until(
            [&] { return copied_text_of(*main).find("Fake analysis server") != std::string::npos; },
            kPatience));

        ASSERT_EQ(
            std::system((std::string("/usr/bin/python3 ") + X11_HELPER + " close " + std::to_string(main->id))
                            .c_str()),
            0);
        EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    }
}

TEST(DisplayRecovery, TheSplashPageComesBackWhileItShows) {
    ShellRun run(true, "503");  // started, never ready: the splash stays
    ASSERT_TRUE(wait_until([&] { return run.only_splash_visible(); }, kPatience)) << run.all_output();
    const X11Window splash = viewable_windows(run.pid()).front();
    const std::string version_line = "Version 1.0.0";
    std::string shown;
    const auto shows_version = [&] {
        return (shown = copied_text_of(splash)).find(version_line) != std::string::npos;
    };
    ASSERT_TRUE(wait_until(shows_version, kPatience)) << shown;

    // The splash's page is the first to load: the hidden main window's waits for it to paint.
    // (Only a process that has long started: one killed while the engine still sets it up takes
    // the whole program down with it, an abort inside the engine.)
    const auto processes = web_processes_of(run.pid());
    ASSERT_FALSE(processes.empty());
    const auto first = std::min_element(processes.begin(), processes.end(),
                                        [](const auto& a, const auto& b) { return a.started < b.started; });
    ASSERT_EQ(::kill(first->pid, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return count_of(run.out(), kCrashLine) >= 1; }, kPatience))
        << run.all_output();
    ASSERT_TRUE(wait_until(shows_version, kPatience)) << "the splash page did not come back: " << shown;
    EXPECT_TRUE(run.only_splash_visible())
        << x11_helper("list " + std::to_string(run.pid())) << run.all_output();
}

}  // namespace
