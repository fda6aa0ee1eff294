// SPDX-License-Identifier: MIT
// The name a running process goes by in checks by name, with real processes: a native program's
// file, or the script the kernel ran an interpreter for, and nothing that merely looks like one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

#include "fake_report.hpp"
#include "platform/platform.hpp"
#include "platform/port_owner.hpp"
#include "script_file.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = orvanta::platform;
using orvanta::testing::report_has;
using orvanta::testing::report_value;
using orvanta::testing::ScratchFolder;
using orvanta::testing::write_script;

// What the test starts.
enum class Run {
    TheCopy,                // a copy of the fake server, named "native_copy"
    TheScript,              // the script, named "served_app"
    TheScriptThroughALink,  // a symbolic link named "launcher" to the script
    TheServerOnTheScript,   // the fake server, given the script's path as its argument
    AnAliasOnTheScript,     // a symbolic link to the fake server, given the script's path
    TheCopyOnTheScript,     // the copy, given the script's path
    TheServerOnAPipe,       // the fake server, given a named pipe's path where a script would be
};

struct NameCase {
    const char* name;
    // The script's "#!" line without the "#!"; "{server}" stands for the fake server's path,
    // "{server name}" for its file name (found through PATH).
    std::string line;
    Run run;
    std::string expected;  // "{server name}" for the fake server's own
    friend void PrintTo(const NameCase& value, std::ostream* out) { *out << value.name; }
};

std::string with_server(std::string text) {
    const std::string server = FAKE_SERVER;
    const std::string name = fs::path(FAKE_SERVER).filename().string();
    const std::pair<std::string, std::string> marks[] = {{"{server}", server}, {"{server name}", name}};
    for (const auto& [mark, value] : marks) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

class ProcessNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProcessNames, AreThoseOfTheFileTheKernelExecuted) {
    const NameCase& param = GetParam();
    ScratchFolder scratch;
    const fs::path report = scratch.path() / "report.txt";
    const fs::path script = write_script(scratch.path() / "served_app", with_server(param.line));
    const fs::path copy = scratch.path() / "native_copy";
    fs::copy_file(FAKE_SERVER, copy);
    const fs::path pipe = scratch.path() / "served_pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    platform::LaunchSettings settings;
    settings.extra_environment = {{"ORVANTA_FAKE_REPORT", report.string()},
                                  {"PATH", fs::path(FAKE_SERVER).parent_path().string() + ":/usr/bin:/bin"}};
    switch (param.run) {
        case Run::TheCopy:
            settings.program = copy;
            break;
        case Run::TheScript:
            settings.program = script;
            break;
        case Run::TheScriptThroughALink:
            settings.program = scratch.path() / "launcher";
            fs::create_symlink(script, settings.program);
            break;
        case Run::TheServerOnTheScript:
            settings.program = FAKE_SERVER;
            break;
        case Run::AnAliasOnTheScript:
            settings.program = scratch.path() / "alias";
            fs::create_symlink(FAKE_SERVER, settings.program);
            break;
        case Run::TheCopyOnTheScript:
            settings.program = copy;
            break;
        case Run::TheServerOnAPipe:
            settings.program = FAKE_SERVER;
            break;
    }
    if (param.run == Run::TheServerOnTheScript || param.run == Run::AnAliasOnTheScript ||
        param.run == Run::TheCopyOnTheScript) {
        settings.arguments = {script.string()};
    }
    if (param.run == Run::TheServerOnAPipe) settings.arguments = {pipe.string()};
    auto started = platform::start_process(settings);
    ASSERT_TRUE(started.ok()) << started.error();
    auto child = std::move(started).value();
    // Through env, the process is env's until it has started the server in its place.
    ASSERT_TRUE(report_has(report, "sleeping"));
    const auto pid = static_cast<std::uint32_t>(std::stoul(report_value(report, "pid")));
    EXPECT_EQ(pid, child.pid());

    const auto facts = platform::process_facts(pid);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->executable_name, with_server(param.expected));
    platform::terminate_and_wait(child);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessNames,
    ::testing::Values(
        NameCase{"a native program", "{server}", Run::TheCopy, "native_copy"},
        NameCase{"a script naming the program", "{server}", Run::TheScript, "served_app"},
        NameCase{"a script giving the program an argument, among blanks", " {server}\t --quiet  now  ",
                 Run::TheScript, "served_app"},
        NameCase{"a script through env", "/usr/bin/env {server name}", Run::TheScript, "served_app"},
        NameCase{"a script through env -S, with a variable and words",
                 "/usr/bin/env -S ORVANTA_UNUSED=1 {server name} --quiet", Run::TheScript, "served_app"},
        NameCase{"a script started through a link: the file executed", "{server}", Run::TheScriptThroughALink,
                 "served_app"},
        NameCase{"the program given a script for another interpreter", "/bin/sh", Run::TheServerOnTheScript,
                 "{server name}"},
        NameCase{"the program under another path given a script naming it", "{server}",
                 Run::AnAliasOnTheScript, "{server name}"},
        NameCase{"another program given a script", "{server}", Run::TheCopyOnTheScript, "native_copy"},
        NameCase{"the program given a named pipe, never opened", "{server}", Run::TheServerOnAPipe,
                 "{server name}"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
