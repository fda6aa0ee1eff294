// SPDX-License-Identifier: MIT
#include "packaged_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "child.hpp"
#include "server/server_names.hpp"

namespace orvanta::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Generous: the machine is shared and a cold WebKit start under load takes long.
constexpr auto kPatience = 120s;

// One window as the X11 helper lists it. The size stays text such as "500x350", because it is only
// ever compared, never calculated with.
struct Window {
    unsigned long id = 0;
    bool viewable = false;
    std::string size;
};

// A helper that prints nothing gives an empty list, which the polling callers below take as "not
// yet" and ask again.
std::vector<Window> viewable_windows(pid_t pid) {
    std::vector<Window> windows;
    std::istringstream lines(
        command_output(std::string("/usr/bin/python3 ") + X11_HELPER + " list " + std::to_string(pid)));
    for (std::string line; std::getline(lines, line);) {
        Window window;
        int viewable = 0;
        char size[64] = {};
        // All three fields must parse, so a line in another form is dropped. "4194307 1 500x350"
        // gives id 4194307 and size "500x350"; with 0 in the middle the window is left out. The
        // width 63 leaves room for the final zero in size[64].
        if (std::sscanf(line.c_str(), "%lu %d %63s", &window.id, &viewable, size) == 3 && viewable != 0) {
            window.viewable = true;
            window.size = size;
            windows.push_back(window);
        }
    }
    return windows;
}

// The trailing newline and spaces go, since one caller compares the text exactly and the other
// tests it for being empty.
std::string probe(const char* what, unsigned long window) {
    std::string text = command_output(std::string("/usr/bin/python3 ") + WINDOW_PROBE + " " + what + " " +
                                      std::to_string(window));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Processes whose executable is `program` (a zombie has none, so an ended one is not counted).
std::vector<pid_t> processes_running(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes; this also makes std::stoi below valid
        // for the name.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_error;
        // A process can end between the listing and this read. The error code then keeps the read
        // from throwing, and the empty path it returns does not match. The kernel gives the
        // resolved path, so `program` must hold no symbolic links.
        if (fs::read_symlink(entry.path() / "exe", link_error) == program) found.push_back(std::stoi(name));
    }
    return found;
}

// Whole lines are compared, so a wanted line with extra text around it does not count.
bool contains(const Lines& lines, const std::string& wanted) {
    for (const auto& line : lines) {
        if (line == wanted) return true;
    }
    return false;
}

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

// The command goes through the shell and only its standard output is collected; a caller that
// wants the errors too adds 2>&1 to the command.
std::string command_output(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return output;
    }
    char buffer[4096];
    // Reading to the end comes before pclose, which waits for the command: a command with more
    // output than the pipe holds would otherwise never finish.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int ended = ::pclose(pipe);
    // pclose gives a wait status, not an exit status. An exit with 2 is reported as 2; an end by a
    // signal becomes -1, the same value as a failed popen.
    if (status != nullptr) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return output;
}

std::string desktop_entry_value(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    bool in_entry = false;
    for (std::string line; std::getline(in, line);) {
        // Each group header decides anew, so a key under a later group such as "[Desktop Action
        // new]" is not taken for the entry's own.
        if (!line.empty() && line.front() == '[') in_entry = line == "[Desktop Entry]";
        // The "=" belongs to the match: "Exec" finds "Exec=/usr/bin/orvanta" but neither
        // "TryExec=" nor a longer key that begins with "Exec".
        if (in_entry && line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

void run_packaged_shell(const PackagedRun& plan) {
    const fs::path server_folder = plan.app_dir / "binaries" / "backend";
    const fs::path server = server_folder / server::server_names().long_name;
    // Servers are recognised by executable path alone, so one left from before would spoil the
    // count of exactly one below.
    ASSERT_TRUE(processes_running(server).empty()) << "a server from an earlier run still runs";

    ChildRun run = start_child(plan.program, {}, plan.environment, plan.output);
    // The files are read again at each call, so a failure message shows what had been written by
    // that moment.
    const auto output = [&] { return read_text(run.stdout_path) + read_text(run.stderr_path); };
    struct Reaper {  // whatever happens below, nothing is left running
        ChildRun& run;
        fs::path server;
        // Also runs when a failed ASSERT returns early. The server is looked up by path because
        // the test holds no pid for it.
        ~Reaper() {
            if (run.pid > 0) wait_child(run, 0ms);
            for (pid_t pid : processes_running(server)) ::kill(pid, SIGKILL);
        }
    } reaper{run, server};

    // The splash window alone first, then the main window alone.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = viewable_windows(run.pid);
            return windows.size() == 1 && windows.front().size == "500x350";
        },
        kPatience))
        << "no splash window\n"
        << output();
    std::optional<Window> main;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = viewable_windows(run.pid);
            // While splash and main window are both visible the count is 2, and while the splash
            // is alone its size rules it out; both cases keep waiting.
            if (windows.size() == 1 && windows.front().size != "500x350") main = windows.front();
            return main.has_value();
        },
        kPatience))
        << "the main window was never shown alone\n"
        << output();

    // The server was found beside the resolved executable, whatever path started the program.
    const Lines out = read_lines(run.stdout_path);
    EXPECT_TRUE(contains(out, "[FastAPI] Repertoire application: " + quoted(plan.app_dir))) << output();
    EXPECT_TRUE(contains(out, "[FastAPI] Lancement backend: " + quoted(server))) << output();
    const std::vector<pid_t> servers = processes_running(server);
    EXPECT_EQ(servers.size(), 1u) << "the packaged server is not running";

    // An X11 window class is a pair, instance and class name, and both must equal the desktop
    // entry's value.
    EXPECT_EQ(probe("class", main->id), plan.window_class + " " + plan.window_class);
    // The demo interface is on screen: its dark blue header, which neither the placeholder page
    // nor an error page has. Painting can lag behind the window being shown.
    std::string header;
    EXPECT_TRUE(wait_until(
        [&] {
            header = probe("header", main->id);
            // The test for empty text comes first because std::stol throws when there is no number
            // to read.
            return !header.empty() && std::stol(header) > 5000;
        },
        kPatience))
        << "the demo interface's header is not on screen (" << header << " pixels)";

    const std::string close =
        std::string("/usr/bin/python3 ") + X11_HELPER + " close " + std::to_string(main->id);
    // Fatal on failure: without a delivered close request the wait below could only run out its
    // full patience.
    ASSERT_EQ(std::system(close.c_str()), 0);
    EXPECT_EQ(wait_child(run, kPatience), 0) << output();
    // Read again after the program has ended, so that the last line really is the last one; `out`
    // was taken while it still ran.
    const Lines end = read_lines(run.stdout_path);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back(), "[App] Backend arrêté") << output();
    // The server gets a little time of its own, as its process may disappear slightly after the
    // shell's.
    EXPECT_TRUE(wait_until([&] { return processes_running(server).empty(); }, 10s))
        << "the server still runs";
}

}  // namespace orvanta::testing
