// SPDX-License-Identifier: MIT
#include "child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>


extern char** environ;

namespace orvanta::testing {

namespace {
// A connection in TIME-WAIT whose own end is [::1]:8001, in the kernel's table.
bool lingering_on_port_8001() {
    std::ifstream table("/proc/net/tcp6");
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "06" && local == "00000000000000000000000001000000:1F41") return true;
    }
    return false;
}

// Connections that an earlier test's server closed on port 8001 linger there for up to a minute
// (TCP's TIME-WAIT), and the program waits them out before it shows its interface when its
// server leaves that address free. Every run of the program (always named "orvanta" in the
// tests) starts once they have gone, so that no test spends its own patience on what an earlier
// one left. Live connections (a page of a run still going) are no reason to wait.
void wait_for_quiet_port_8001() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
    while (lingering_on_port_8001() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
}  // namespace

ChildRun start_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const std::filesystem::path& output_folder) {
    if (program.filename() == "orvanta") wait_for_quiet_port_8001();
    ChildRun run;
    run.stdout_path = output_folder / "stdout.txt";
    run.stderr_path = output_folder / "stderr.txt";

    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Each run is a user session of its own, so that the program's one-instance rule never sets
    // the tests that run at the same time against each other (or against the developer's own
    // session): a runtime folder of its own, no session bus unless the test gives one.
    merged.erase("DBUS_SESSION_BUS_ADDRESS");
    const std::filesystem::path runtime = output_folder / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    merged["XDG_RUNTIME_DIR"] = runtime.string();
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));
    return run;
}

int wait_child(ChildRun& run, std::chrono::milliseconds timeout) {
    if (run.pid <= 0) return -1;
    int status = 0;
    const bool ended = wait_until(
        [&] {
            const pid_t done = waitpid(run.pid, &status, WNOHANG);
            return done == run.pid;
        },
        timeout);
    if (!ended) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        run.pid = -1;
        return -1;
    }
    run.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool child_alive(const ChildRun& run) { return run.pid > 0 && kill(run.pid, 0) == 0; }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvanta::testing
