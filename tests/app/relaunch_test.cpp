// SPDX-License-Identifier: MIT
// relaunch_app in a real process: a new instance with the same arguments and working directory,
// the old one ending at once with status 0 after its one log line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "child.hpp"

using namespace std::chrono_literals;
using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::start_child;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_child;
using orvanta::testing::wait_until;

TEST(Relaunch, StartsTheSameProgramWithTheSameArgumentsThenEndsWithZero) {
    TempFolder folder;
    const auto record = folder.path() / "record.txt";
    auto run = start_child(RELAUNCH_PROBE, {record.string(), "two words", "é", ""}, {}, folder.path());
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);
    EXPECT_EQ(read_text(run.stdout_path), "[Command] relaunch_app\n");

    ASSERT_TRUE(wait_until([&] { return read_lines(record).size() == 2; }, 30s)) << read_text(record);
    const auto lines = read_lines(record);
    const std::string expected_tail = " [" + record.string() + "] [two words] [é] []";
    const std::string first_cwd = lines[0].substr(lines[0].find(" cwd="));
    const std::string second_cwd = lines[1].substr(lines[1].find(" cwd="));
    EXPECT_EQ(lines[0].rfind("first pid=", 0), 0u);
    EXPECT_EQ(lines[1].rfind("second pid=", 0), 0u);
    EXPECT_EQ(first_cwd, second_cwd) << "same working directory and arguments";
    EXPECT_NE(lines[1].find(expected_tail), std::string::npos) << lines[1];
}

// After a package upgrade the running program's file is another one at the same path: the new
// instance is that new file, not a path ending in " (deleted)" that exists nowhere.
TEST(Relaunch, AfterTheExecutableWasReplacedStartsTheNewFile) {
    TempFolder folder;
    const auto program = folder.path() / "relaunch_probe";
    std::filesystem::copy_file(RELAUNCH_PROBE, program);
    const auto record = folder.path() / "record.txt";
    const auto go = folder.path() / "go";
    auto run = start_child(program, {record.string()}, {{"RELAUNCH_PROBE_WAIT", go.string()}}, folder.path());
    ASSERT_TRUE(wait_until([&] { return read_lines(record).size() == 1; }, 30s))
        << read_text(run.stderr_path);

    // As a package manager does: the old file unlinked, a new one written at its path.
    std::filesystem::remove(program);
    std::filesystem::copy_file(RELAUNCH_PROBE, program);
    struct stat replaced {};
    ASSERT_EQ(::stat(program.c_str(), &replaced), 0);
    std::ofstream(go) << "";
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);

    ASSERT_TRUE(wait_until([&] { return read_lines(record).size() == 2; }, 30s)) << read_text(record);
    const auto second = read_lines(record)[1];
    EXPECT_EQ(second.rfind("second pid=", 0), 0u) << second;
    EXPECT_TRUE(second.ends_with(" inode=" + std::to_string(replaced.st_ino))) << second;
}
