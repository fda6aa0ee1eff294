// SPDX-License-Identifier: MIT
// Ends from outside on Windows, on a real child process (windows_outside_end_child.exe, the
// Win32 shell with the stand-in web view): each console control event and the session's end
// run the end handler once, on the main thread, a second request during it starts nothing, and
// the program ends with the documented status.
#include <gtest/gtest.h>

#include "shell/win32/backend_win32.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 90s;  // Wine starts programs slowly on a loaded machine

class Child {
public:
    explicit Child(DWORD flags) {
        const fs::path program = resource(L"windows_outside_end_child.exe");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        const Result<void> started =
            process_.start(program, L"\"" + program.native() + L"\" \"" + journal().native() + L"\"",
                           folder_.path(), startup, /*inherit_handles=*/false, flags);
        EXPECT_TRUE(started) << started.error();
    }

    HANDLE process() const { return process_.handle(); }
    fs::path journal() const { return folder_.path() / L"journal.txt"; }
    std::vector<std::string> lines() const { return lines_of(journal()); }
    bool has_line(const std::string& wanted) const { return wintest::has_line(journal(), wanted); }
    // Lets the end handler finish: the second request has been made.
    void let_the_end_handler_finish() const { write_bytes(fs::path(journal().native() + L".go"), ""); }
    bool running() const { return process_.running(); }
    std::optional<DWORD> wait_for_exit() const { return process_.wait_for_exit(); }
    // Its window, once it is built and its loop runs.
    HWND wait_for_window() const {
        HWND found = nullptr;
        wait_until(
            [&] {
                found = window();
                return found != nullptr && has_line("ready");
            },
            kDeadline);
        return found;
    }

private:
    HWND window() const {
        struct Search {
            DWORD process;
            HWND found;
        } search{process_.id(), nullptr};
        ::EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto& search = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(hwnd, &owner);
                wchar_t title[64] = {};
                ::GetWindowTextW(hwnd, title, 64);
                if (owner != search.process || std::wstring(title) != L"Orvanta outside end") return TRUE;
                search.found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    TempFolder folder_;
    StartedProcess process_;  // after the folder: ended before the folder goes
};

// The session ends (WM_ENDSESSION, as Windows sends it to every top-level window at logoff or
// shutdown): the end handler runs once even when the message comes again during it, then the
// program ends with 0. A session end called off (FALSE) ends nothing.
TEST(OutsideEnd, TheSessionsEndRunsTheEndHandlerOnceThenTheProgramEnds) {
    Child child(CREATE_NO_WINDOW);
    const HWND window = child.wait_for_window();
    ASSERT_NE(window, nullptr) << "the child did not come up";

    DWORD_PTR ignored = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                      30'000, &ignored));
    EXPECT_FALSE(child.has_line("end")) << "a session end called off ended the program";
    EXPECT_TRUE(child.running());

    ASSERT_TRUE(::PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    ASSERT_TRUE(wait_until([&] { return child.has_line("end"); }, kDeadline))
        << "the end handler did not run";
    ASSERT_TRUE(::PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    child.let_the_end_handler_finish();

    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(shell::win32::kSessionEndStatus));
    EXPECT_EQ(child.lines(), (std::vector<std::string>{"ready", "end", "end done", "exit 0"}));
}

struct ConsoleEvent {
    DWORD event;
    const char* name;
};

void PrintTo(const ConsoleEvent& event, std::ostream* out) { *out << event.name; }

class ConsoleEvents : public ::testing::TestWithParam<ConsoleEvent> {};

// Each console control event runs the end handler once, on the main thread, a session end during
// it starts nothing, and the program ends with STATUS_CONTROL_C_EXIT, the status Windows' own
// handling of the event gives.
TEST_P(ConsoleEvents, RunTheEndHandlerOnceThenTheProgramEnds) {
    Child child(CREATE_NO_WINDOW);
    const HWND window = child.wait_for_window();
    ASSERT_NE(window, nullptr) << "the child did not come up";

    ASSERT_TRUE(deliver_console_event(child.process(), GetParam().event))
        << platform::win32::last_error().message;
    ASSERT_TRUE(wait_until([&] { return child.has_line("end") || !child.running(); }, kDeadline));
    ASSERT_TRUE(child.has_line("end")) << "the program ended without its end handler";
    ASSERT_TRUE(::PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    child.let_the_end_handler_finish();

    const DWORD expected = static_cast<DWORD>(shell::win32::kConsoleEventStatus);
    EXPECT_EQ(expected, STATUS_CONTROL_C_EXIT);
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(expected));
    EXPECT_EQ(child.lines(),
              (std::vector<std::string>{"ready", "end", "end done",
                                        "exit " + std::to_string(static_cast<int>(expected))}));
}

INSTANTIATE_TEST_SUITE_P(OutsideEnd, ConsoleEvents,
                         ::testing::Values(ConsoleEvent{CTRL_C_EVENT, "CtrlC"},
                                           ConsoleEvent{CTRL_BREAK_EVENT, "CtrlBreak"},
                                           ConsoleEvent{CTRL_CLOSE_EVENT, "Close"},
                                           ConsoleEvent{CTRL_LOGOFF_EVENT, "Logoff"},
                                           ConsoleEvent{CTRL_SHUTDOWN_EVENT, "Shutdown"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::wintest
