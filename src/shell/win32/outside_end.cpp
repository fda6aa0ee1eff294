// SPDX-License-Identifier: MIT
#include "shell/win32/outside_end.hpp"

#include <chrono>
#include <mutex>

namespace orvanta::shell::win32 {

namespace {

// How long a control handler waits for the stop sequence, then for the program's end. Windows
// gives a close, logoff or shutdown event only a few seconds anyway; the bound only keeps a
// handler from waiting for ever on a program that no longer ends.
constexpr auto kHandlerWait = std::chrono::seconds(30);

// What the handler thread sees. The two handles live as long as the process: a handler may still
// wait on them while a shell goes away.
struct ConsoleState {
    std::mutex mutex;
    std::weak_ptr<core::TaskQueue> queue;
    std::weak_ptr<core::BackendCore> backend;
    HANDLE sequence_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE main_thread = nullptr;
    bool installed = false;
};

ConsoleState& console_state() {
    static ConsoleState state;
    return state;
}

bool ends_the_program(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return true;
        default:
            return false;
    }
}

DWORD remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// Runs on a thread Windows starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (!ends_the_program(event)) return FALSE;
    const auto deadline = std::chrono::steady_clock::now() + kHandlerWait;
    ConsoleState& state = console_state();
    HANDLE sequence_done = nullptr;
    HANDLE main_thread = nullptr;
    {
        std::lock_guard lock(state.mutex);
        const std::shared_ptr<core::TaskQueue> queue = state.queue.lock();
        if (!queue) return FALSE;  // no shell any more: Windows' own handling
        queue->post([backend = state.backend, done = state.sequence_done] {
            if (auto alive = backend.lock()) alive->end_from_outside(kConsoleEventStatus);
            ::SetEvent(done);
        });
        sequence_done = state.sequence_done;
        main_thread = state.main_thread;
    }
    ::WaitForSingleObject(sequence_done, remaining_ms(deadline));
    // After Ctrl+C or Ctrl+Break the process goes on by itself and ends when its loop does.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // After the others Windows ends the process as soon as this returns, with a status of its
    // own: wait for the program to end with its status instead.
    if (main_thread != nullptr) ::WaitForSingleObject(main_thread, remaining_ms(deadline));
    return TRUE;
}

}  // namespace

ConsoleEventWatch::ConsoleEventWatch(const std::shared_ptr<core::BackendCore>& backend) {
    ConsoleState& state = console_state();
    {
        std::lock_guard lock(state.mutex);
        state.queue = backend->task_queue();
        state.backend = backend;
        if (state.main_thread == nullptr) {
            ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                              &state.main_thread, SYNCHRONIZE, FALSE, 0);
        }
        ::ResetEvent(state.sequence_done);
        // Installed once and never removed: removing it waits for the console's lock, which a
        // running handler holds (under Wine at least) while it waits for this thread. Without a
        // shell the handler declines and Windows' own handling applies.
        if (!state.installed) state.installed = ::SetConsoleCtrlHandler(on_console_event, TRUE) != FALSE;
    }
}

ConsoleEventWatch::~ConsoleEventWatch() {
    ConsoleState& state = console_state();
    std::lock_guard lock(state.mutex);
    state.queue.reset();
    state.backend.reset();
    ::SetEvent(state.sequence_done);  // the shell is gone: nothing is left to wait for
}

}  // namespace orvanta::shell::win32
