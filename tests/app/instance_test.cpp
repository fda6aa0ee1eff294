// SPDX-License-Identifier: MIT
// One instance per user session, on the real program with a stand-in analysis server: a second
// start hands over to the running instance and ends, with a session bus of the test's own
// (dbus-daemon) and without any bus (the instance lock), and relaunch_app is not refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "session_bus.hpp"
#include "shell_run.hpp"

namespace fs = std::filesystem;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAlreadyOpen = "[App] Orvanta est déjà ouvert";
using Environment = std::vector<std::pair<std::string, std::string>>;

// What makes two starts one user session: the same runtime folder, and the bus when there is one.
class Session {
public:
    explicit Session(bool with_bus) {
        ::chmod(runtime_.path().c_str(), 0700);
        environment_.emplace_back("XDG_RUNTIME_DIR", runtime_.path().string());
        if (with_bus) {
            bus_.emplace();
            environment_.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        }
    }
    bool ready() const { return !bus_ || !bus_->address().empty(); }
    const Environment& environment() const { return environment_; }

private:
    TempFolder runtime_;
    std::optional<SessionBus> bus_;
    Environment environment_;
};

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

std::string run_command(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

bool active(unsigned long window) {
    return x11_helper("state " + std::to_string(window)).starts_with("active=1");
}

bool viewable(pid_t pid, unsigned long window) {
    for (const auto& candidate : viewable_windows(pid)) {
        if (candidate.id == window) return true;
    }
    return false;
}

// The processes running `executable` (the relaunched shell, the servers it started).
std::vector<pid_t> processes_of(const fs::path& executable) {
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "exe", ignored) == executable) pids.push_back(std::stoi(name));
    }
    return pids;
}

void end_all(const fs::path& executable) {
    for (const pid_t pid : processes_of(executable)) ::kill(pid, SIGKILL);
}

struct SecondStartCase {
    const char* name;
    bool with_bus;
};

void PrintTo(const SecondStartCase& session, std::ostream* out) { *out << session.name; }

class SecondStart : public ::testing::TestWithParam<SecondStartCase> {};

}  // namespace

// The first instance shows its interface (minimised, where the bus lets the second start reach
// it); a second start of the same program in the same session ends at once with status 0 and the
// line, opens nothing, and leaves the first instance and its server as they were. Over the bus,
// the first instance's window comes back to the front.
TEST_P(SecondStart, HandsOverToTheRunningInstanceAndEndsWithZero) {
    const bool with_bus = GetParam().with_bus;
    Session session(with_bus);
    ASSERT_TRUE(session.ready()) << "the private session bus did not start";
    ShellRun first(ShellOptions{true, "200", session.environment()});
    std::optional<X11Window> main_window;
    ASSERT_TRUE(wait_until([&] { return (main_window = first.only_main_visible()).has_value(); }, kPatience))
        << first.all_output();
    const pid_t server = first.server_pid();
    ASSERT_TRUE(alive(server));
    if (with_bus) {
        run_command("xdotool windowminimize " + std::to_string(main_window->id));
        ASSERT_TRUE(wait_until([&] { return !viewable(first.pid(), main_window->id); }, 30s));
    }

    TempFolder second_output;
    Environment environment = session.environment();
    environment.emplace_back("LOCALAPPDATA", first.app_dir().string());
    environment.emplace_back("ORVANTA_FAKE_REPORT", first.report().string());
    auto second = start_child(first.program(), {}, environment, second_output.path());
    EXPECT_EQ(wait_child(second, kPatience), 0) << read_text(second.stderr_path);
    EXPECT_EQ(read_text(second.stdout_path), std::string(kAlreadyOpen) + "\n");

    EXPECT_TRUE(alive(first.pid()));
    EXPECT_TRUE(alive(server));
    const Lines report = report_lines(first.report());
    Lines servers;
    for (const auto& line : report) {
        if (line.starts_with("pid=")) servers.push_back(line);
    }
    EXPECT_EQ(servers, Lines{"pid=" + std::to_string(server)}) << "another server was started";
    EXPECT_FALSE(contains_in_order(report, {"shutdown request"})) << "the server was asked to stop";
    if (with_bus) {
        EXPECT_TRUE(wait_until(
            [&] { return viewable(first.pid(), main_window->id) && active(main_window->id); }, 30s))
            << "the running instance's window did not come to the front";
    }
    EXPECT_TRUE(first.only_main_visible().has_value()) << "the first instance's windows changed";
}

INSTANTIATE_TEST_SUITE_P(Session, SecondStart,
                         ::testing::Values(SecondStartCase{"WithSessionBus", true},
                                           SecondStartCase{"WithoutSessionBus", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// relaunch_app gives the session up before it starts the next instance, which therefore starts
// for good instead of handing over to the instance that is ending.
TEST(Relaunch, TheNewInstanceIsNotRefusedUnderASessionBus) {
    Session session(true);
    ASSERT_TRUE(session.ready()) << "the private session bus did not start";
    TempFolder flag_folder;
    const fs::path flag = flag_folder.path() / "relaunch";
    std::ofstream(flag) << "once\n";
    Environment environment = session.environment();
    environment.emplace_back("ORVANTA_INSTANCE_RELAUNCH_FLAG", flag.string());
    ShellRun first(ShellOptions{true, "200", environment});
    const fs::path program = first.program();
    const fs::path server = first.server_folder() / kLongName;

    EXPECT_EQ(first.wait_end(), 0) << first.all_output();
    // The new instance writes to the same output; its start-up line follows the command's.
    const auto relaunched_started = [&] {
        return contains_in_order(first.out(), {"[Command] relaunch_app", "[Startup] Language: fr"});
    };
    EXPECT_TRUE(wait_until(relaunched_started, kPatience)) << first.all_output();
    const auto relaunched_window = [&] {
        for (const pid_t pid : processes_of(program)) {
            if (!viewable_windows(pid).empty()) return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_until(relaunched_window, kPatience)) << first.all_output();
    EXPECT_FALSE(contains_in_order(first.out(), {kAlreadyOpen})) << first.all_output();
    end_all(program);
    end_all(server);
}
