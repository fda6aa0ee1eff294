// SPDX-License-Identifier: MIT
// The real program under the test display, run from a copy in a temp folder with a fake analysis
// server beside it: the whole start-up, the hand-over, and the stop on close.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "fake_report.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::report_lines;
using orvanta::testing::report_value;
using orvanta::testing::wait_until;
using Lines = std::vector<std::string>;

constexpr const char* kLongName = "orvanta_backend-x86_64-unknown-linux-gnu";
constexpr auto kPatience = 60s;

struct X11Window {
    unsigned long id = 0;
    bool viewable = false;
    std::string size;  // "500x350"
};

std::vector<X11Window> windows_of(pid_t pid) {
    std::vector<X11Window> windows;
    const std::string command =
        std::string("/usr/bin/python3 ") + X11_HELPER + " list " + std::to_string(pid);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return windows;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        X11Window window;
        int viewable = 0;
        char size[64] = {};
        if (std::sscanf(line, "%lu %d %63s", &window.id, &viewable, size) == 3) {
            window.viewable = viewable != 0;
            window.size = size;
            windows.push_back(window);
        }
    }
    ::pclose(pipe);
    return windows;
}

std::vector<X11Window> viewable_windows(pid_t pid) {
    std::vector<X11Window> viewable;
    for (const auto& window : windows_of(pid)) {
        if (window.viewable) viewable.push_back(window);
    }
    return viewable;
}

void request_close(const X11Window& window) {
    const std::string command =
        std::string("/usr/bin/python3 ") + X11_HELPER + " close " + std::to_string(window.id);
    ASSERT_EQ(std::system(command.c_str()), 0);
}

bool contains_in_order(const Lines& lines, const Lines& expected) {
    std::size_t next = 0;
    for (const auto& line : lines) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::size_t count_of(const Lines& lines, const std::string& wanted) {
    std::size_t count = 0;
    for (const auto& line : lines) count += line == wanted ? 1 : 0;
    return count;
}

// One run of a copy of the shell. The destructor ends whatever is left, by process id.
class ShellRun {
public:
    explicit ShellRun(bool with_server, const std::string& health = "200") {
        std::filesystem::copy_file(ORVANTA_PROGRAM, program());
        if (with_server) {
            fs::create_directories(server_folder());
            fs::copy_file(FAKE_SERVER, server_folder() / kLongName);
        }
        fs::create_directories(folder_.path() / "output");
        run_ = orvanta::testing::start_child(program(), {},
                                             {{"LOCALAPPDATA", folder_.path().string()},
                                              {"ORVANTA_FAKE_REPORT", report().string()},
                                              {"ORVANTA_FAKE_PORT", "8001"},
                                              {"ORVANTA_FAKE_HEALTH", health}},
                                             folder_.path() / "output");
    }
    ~ShellRun() {
        if (run_.pid > 0) orvanta::testing::wait_child(run_, 0ms);
        const std::string server = report_value(report(), "pid");
        if (!server.empty()) ::kill(std::stoi(server), SIGKILL);
    }

    fs::path app_dir() const { return folder_.path(); }
    fs::path program() const { return folder_.path() / "orvanta"; }
    fs::path server_folder() const { return folder_.path() / "binaries" / "backend"; }
    fs::path report() const { return folder_.path() / "report.txt"; }
    pid_t pid() const { return run_.pid; }
    Lines out() const { return read_lines(run_.stdout_path); }
    Lines err() const { return read_lines(run_.stderr_path); }
    std::string all_output() const { return read_text(run_.stdout_path) + read_text(run_.stderr_path); }
    int wait_end() { return orvanta::testing::wait_child(run_, kPatience); }

    // The splash window alone on screen: 500 × 350, the main window not viewable.
    bool only_splash_visible() const {
        const auto windows = viewable_windows(run_.pid);
        return windows.size() == 1 && windows.front().size == "500x350";
    }
    std::optional<X11Window> only_main_visible() const {
        const auto windows = viewable_windows(run_.pid);
        if (windows.size() != 1 || windows.front().size == "500x350") return std::nullopt;
        return windows.front();
    }

private:
    orvanta::testing::TempFolder folder_;
    orvanta::testing::ChildRun run_;
};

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

// Listens on 127.0.0.1:8001 in place of a server and counts what reaches it.
class PortWatch {
public:
    PortWatch() {
        server_.set_socket_options([](socket_t socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        });
        bound_ = server_.bind_to_port("127.0.0.1", 8001);
        if (bound_) thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PortWatch() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    bool bound() const { return bound_; }
    int requests() const { return requests_; }

private:
    httplib::Server server_;
    std::thread thread_;
    bool bound_ = false;
    std::atomic<int> requests_{0};
};

TEST(EndToEnd, NoServerFoundShowsTheErrorSendsNoRequestAndClosingTheSplashEndsTheApplication) {
    PortWatch port;
    ASSERT_TRUE(port.bound()) << "port 8001 is taken by another program";
    ShellRun run(false);
    const std::string error = "Backend introuvable (ni standalone ni onefile) dans " + quoted(run.app_dir());
    const Lines expected_err{"[ERREUR] " + error, "Erreur au lancement de FastAPI: " + error};
    ASSERT_TRUE(wait_until([&] { return contains_in_order(run.err(), expected_err); }, kPatience))
        << run.all_output();
    ASSERT_TRUE(wait_until([&] { return run.only_splash_visible(); }, kPatience));
    std::this_thread::sleep_for(1s);  // an absence: give a stray request the time to arrive
    EXPECT_EQ(port.requests(), 0);
    EXPECT_TRUE(run.only_splash_visible()) << "the splash window stays open with the error";

    request_close(viewable_windows(run.pid()).front());
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    const Lines out = run.out();
    EXPECT_EQ(count_of(out, "[App] Backend arrêté"), 0u);  // nothing was started, nothing to stop
    EXPECT_EQ(port.requests(), 0);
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
