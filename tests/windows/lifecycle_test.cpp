// SPDX-License-Identifier: MIT
// The server lifecycle end to end on Windows, with real processes: the launcher finds the
// server beside the shell, starts it with the token in its folder, waits for a loopback health
// answer and hands over; the stop sequence asks it to stop, ends it and, through taskkill, every
// process of its names, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "server/launcher.hpp"
#include "server/server_slot.hpp"
#include "server/stop_sequence.hpp"
#include "shell/backend.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::UniqueHandle;

// Windows whose requests are only written down ("show main", "emit loading-status: ...").
class RecordingBackend : public shell::detail::Backend, public std::enable_shared_from_this<RecordingBackend> {
public:
    // The backend is held weakly, so a test must keep its own shared_ptr while the handles are in
    // use, and weak_from_this gives a usable reference only because the tests create the backend
    // with make_shared. Ids start at 1; the label is stored under the id because later requests
    // carry the id alone.
    shell::WindowHandle add_window(const std::string& label) {
        auto ref = std::make_shared<shell::detail::WindowRef>();
        ref->label = label;
        ref->id = ++next_id_;
        ref->backend = weak_from_this();
        labels_[ref->id] = label;
        return shell::WindowHandle(ref);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The task runs on the calling thread before post returns. No message loop is needed, and what
    // a task records is in lines_ by the time the caller goes on.
    void post(std::function<void()> task) override { task(); }
    Result<std::shared_ptr<const shell::detail::WindowRef>> create_window(const shell::WindowDefinition&) override {
        return Error{"not in this test"};
    }
    std::shared_ptr<const shell::detail::WindowRef> find_window(const std::string&) const override { return nullptr; }
    void eval(shell::detail::WindowId window, const std::string& script) override {
        record("eval " + labels_[window] + ": " + script);
    }
    void show_document(shell::detail::WindowId window, const std::string& html) override {
        record("document " + labels_[window] + ": " + html);
    }
    void emit(const std::string& event, const std::string& payload) override { record("emit " + event + ": " + payload); }
    void request(shell::detail::WindowId window, shell::detail::WindowRequest request) override {
        // Show is the one request with a word of its own, since the hand-over is recognised by the
        // line "show main"; the others are all written as "request <label>".
        record((request == shell::detail::WindowRequest::Show ? "show " : "request ") + labels_[window]);
    }
    void ask(shell::detail::WindowId window, const shell::Question& question, shell::QuestionAnswer) override {
        record("ask " + labels_[window] + ": " + question.text);
    }

private:
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Guards lines_ alone. labels_ and next_id_ change in add_window, which the tests call while
    // building the launcher's context, before the launcher runs.
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::map<shell::detail::WindowId, std::string> labels_;
    shell::detail::WindowId next_id_ = 0;
};

const std::string token = "Vq3kZ8_pL0xYt2RmN7cJ4hWs9eDfGbA1uI6oK5nQzE-";

// Names of this test's own: taskkill by the product's names would reach other tests' servers.
const std::string long_name = "orvtest_backend-" + std::to_string(::GetCurrentProcessId()) + "-x86_64-pc-windows-msvc.exe";
const std::string short_name = "orvtest_backend-" + std::to_string(::GetCurrentProcessId()) + ".exe";

// An extra handle on a process, to see it end after the stop sequence has released its own.
UniqueHandle watch(const platform::ChildProcess& process) {
    // If the duplication fails, copy stays null, the later wait fails too, and the test reports a
    // process that did not end instead of passing by accident. SYNCHRONIZE is the right that the
    // wait needs.
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(process.native()), ::GetCurrentProcess(), &copy,
                      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
    return UniqueHandle(copy);
}

bool ends_within_deadline(const UniqueHandle& process) {
    // A timeout after 30 seconds and a failed wait both give something other than WAIT_OBJECT_0,
    // so both count as not ended.
    return ::WaitForSingleObject(process.get(), 30'000) == WAIT_OBJECT_0;
}

// The file name of the copy becomes the process's image name, which is what taskkill matches. A
// failed start is reported here and gives back an empty ChildProcess, so the caller still runs on.
platform::ChildProcess start_copy(const fs::path& original, const fs::path& copy) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(original, copy);
    platform::LaunchSettings settings;
    settings.program = copy;
    Result<platform::ChildProcess> child = platform::start_process(settings);
    EXPECT_TRUE(child.ok()) << child.error();
    return child ? std::move(child).value() : platform::ChildProcess();
}

TEST(WindowsLifecycle, LaunchWithTheTokenInItsFolderThenStopEndsEveryProcessOfItsNames) {
    // A space and accented letters in the path: the working directory compared below shows that
    // such a folder reaches the server intact.
    TempFolder app_dir(L"-Orvanta \u00E9t\u00E9");
    const fs::path server_folder = app_dir.path() / L"binaries" / L"backend";
    fs::create_directories(server_folder);
    // Only the long name is put in place, so the launch succeeds only if the launcher finds the
    // server under that one.
    fs::copy_file(resource(L"windows_probe.exe"), server_folder / platform::path_from_utf8(long_name));
    // This server, inside the test process, answers the health request in place of the probe. It
    // also receives the shutdown request later, so its list holds both.
    LoopbackServer server(response_with_status(200));

    auto backend = std::make_shared<RecordingBackend>();
    auto slot = std::make_shared<server::ServerSlot>();
    server::LaunchPlan plan;
    plan.app_dir = app_dir.path();
    plan.names = server::ServerNames{long_name, short_name};
    plan.health_url = server.url("/health");
    plan.pause_ms = 50;
    server::run_launcher(server::LauncherContext{backend->add_window("splashscreen"), backend->add_window("main"),
                                                 token, slot},
                         plan);

    const std::vector<std::string> shown = backend->lines();
    ASSERT_NE(std::find(shown.begin(), shown.end(), "show main"), shown.end()) << "no hand-over";
    ASSERT_TRUE(slot->process.has_value());
    const fs::path report_file = server_folder / L"probe-report.txt";
    // The health answer does not come from the probe, so the hand-over may happen before the probe
    // has written its report; hence the wait.
    ASSERT_TRUE(wait_until([&] { return platform::path_exists(report_file); }));
    const std::optional<ProbeReport> report = read_probe_report(report_file);
    ASSERT_TRUE(report);
    // Comparing with a list of one element checks that the variable is present exactly once, as
    // well as its value.
    EXPECT_EQ(values_named(*report, "ORVANTA_SECURITY_TOKEN"), std::vector<std::string>{token});
    EXPECT_EQ(report->working_directory, platform::path_to_utf8(server_folder));
    EXPECT_TRUE(report->arguments.empty());

    // Another instance's servers under both names, and a process of another name.
    TempFolder elsewhere;
    // These are started by the test and never enter the slot, so the stop sequence can reach them
    // by image name only. Separate folders a, b and c show that the location plays no part.
    platform::ChildProcess other_long = start_copy(resource(L"windows_sleeper.exe"),
                                                   elsewhere.path() / L"a" / platform::path_from_utf8(long_name));
    platform::ChildProcess other_short = start_copy(resource(L"windows_sleeper.exe"),
                                                    elsewhere.path() / L"b" / platform::path_from_utf8(short_name));
    platform::ChildProcess bystander =
        start_copy(resource(L"windows_sleeper.exe"), elsewhere.path() / L"c" / L"orvtest_bystander.exe");
    // Must be taken before stop_server, which empties the slot and with it the process object this
    // handle is copied from.
    const UniqueHandle started = watch(*slot->process);

    server::stop_server(*slot, server.url("/api/shutdown"), plan.names);

    EXPECT_FALSE(slot->process.has_value());
    EXPECT_TRUE(ends_within_deadline(started));
    EXPECT_TRUE(ends_within_deadline(watch(other_long)));
    EXPECT_TRUE(ends_within_deadline(watch(other_short)));
    // Checked after the waits above: the kill by name has done its work by then, so a bystander
    // still running was really spared.
    EXPECT_FALSE(has_ended(bystander));
    // Ended by hand, because Windows does not delete the image file of a running process and the
    // temp folder has to go.
    platform::terminate_and_wait(bystander);
    const std::vector<std::string> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The health requests come earlier in the list, so the last entry has to be the shutdown
    // request.
    EXPECT_TRUE(requests.back().starts_with("POST /api/shutdown HTTP/1.1\r\n")) << requests.back();
}

TEST(WindowsLifecycle, AFolderBearingTheServersNameIsALaunchFailure) {
    TempFolder app_dir;
    // A folder with the server's name exists as a path but cannot be started as a program, so the
    // failure comes from the start itself and not from a missing file.
    fs::create_directories(app_dir.path() / L"binaries" / L"backend" / platform::path_from_utf8(long_name));
    LoopbackServer server(response_with_status(200));
    auto backend = std::make_shared<RecordingBackend>();
    auto slot = std::make_shared<server::ServerSlot>();
    server::LaunchPlan plan;
    plan.app_dir = app_dir.path();
    plan.names = server::ServerNames{long_name, short_name};
    plan.health_url = server.url("/health");
    server::run_launcher(server::LauncherContext{backend->add_window("splashscreen"), backend->add_window("main"),
                                                 token, slot},
                         plan);

    EXPECT_FALSE(slot->process.has_value());
    EXPECT_TRUE(server.requests().empty()) << "no health request after a failed start";
    const std::vector<std::string> lines = backend->lines();
    // The accented letter is spelled as its two UTF-8 bytes, so the comparison does not depend on
    // the source encoding. The m after \xA9 is no hex digit and ends the escape; a letter from a
    // to f there would be read as part of it.
    const std::string prefix = "emit loading-error: Impossible de d\xC3\xA9marrer le serveur: ";
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(prefix)) << lines.back();
    EXPECT_TRUE(has_os_error_form(lines.back().substr(prefix.size()))) << lines.back();
}

}  // namespace
}  // namespace orvanta::wintest
