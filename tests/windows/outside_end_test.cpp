// SPDX-License-Identifier: MIT
// Ends from outside on Windows, on a real child process (windows_outside_end_child.exe, the
// Win32 shell with the stand-in web view): each console control event and the session's end
// run the end handler once, on the main thread, a second request during it starts nothing, and
// the program ends with the documented status.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "shell/win32/backend_win32.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::UniqueHandle;
using namespace std::chrono_literals;

constexpr auto kDeadline = 90s;  // Wine starts programs slowly on a loaded machine

class Child {
public:
    explicit Child(DWORD flags) {
        const std::wstring program = resource(L"windows_outside_end_child.exe").native();
        std::wstring command_line = L"\"" + program + L"\" \"" + journal().native() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                              flags, nullptr, folder_.path().c_str(), &startup, &info);
        EXPECT_TRUE(started) << platform::win32::last_error().message;
        if (!started) return;
        ::CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        id_ = info.dwProcessId;
    }
    ~Child() {
        if (process_.valid() && ::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_.get(), 99);
            ::WaitForSingleObject(process_.get(), 30'000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD id() const { return id_; }
    HANDLE process() const { return process_.get(); }
    fs::path journal() const { return folder_.path() / L"journal.txt"; }
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        Result<std::string> text = platform::read_file(journal());
        if (!text) return lines;
        std::istringstream in(text.value());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool has_line(const std::string& wanted) const {
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), wanted) != all.end();
    }
    // Lets the end handler finish: the second request has been made.
    void let_the_end_handler_finish() const { write_bytes(fs::path(journal().native() + L".go"), ""); }
    bool running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> wait_for_exit() const {
        if (::WaitForSingleObject(process_.get(), 60'000) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_.get(), &code);
        return code;
    }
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
        } search{id_, nullptr};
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
    UniqueHandle process_;
    DWORD id_ = 0;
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

// A console control event, delivered as Windows itself delivers one: a thread started in the
// process at the system's CtrlRoutine, which calls the handlers. (GenerateConsoleCtrlEvent would
// be the natural way, but under Wine 8 it fails with ERROR_INVALID_HANDLE.) System libraries sit
// at the same address in every process, so this process's address of CtrlRoutine is the child's.
bool deliver_console_event(HANDLE process, DWORD event) {
    FARPROC routine = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (routine == nullptr) routine = ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (routine == nullptr) return false;
    UniqueHandle thread(::CreateRemoteThread(
        process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
        reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr));
    return thread.valid();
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
