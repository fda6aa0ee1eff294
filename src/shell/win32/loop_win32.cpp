// SPDX-License-Identifier: MIT
// The Win32 message loop on the process's main thread: the message-only window that wakes the
// core's task queue, running and ending the loop with the menu's accelerators, bringing windows
// forward, and build_shell.
#include <memory>
#include <string_view>
#include <utility>

#include "shell/win32/backend_win32.hpp"
#include "shell/win32/outside_end.hpp"
#include "shell/win32/window_class.hpp"

namespace orvanta::shell {

namespace win32 {

namespace {

constexpr const wchar_t* kTaskClass = L"OrvantaTasks";
// The one message that wakes the task queue. It is posted only when the queue goes from idle to
// busy or a batch leaves tasks behind: no flood of messages, and input and painting go on
// between batches.
constexpr UINT kWakeMessage = WM_APP + 1;

// Static initialisation runs on the thread that starts the program: its main thread.
const DWORD main_thread_id = ::GetCurrentThreadId();

LRESULT CALLBACK task_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWakeMessage) {
        if (auto* queue = reinterpret_cast<core::TaskQueue*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            if (queue->drain()) queue->rewake();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool is_visible_window_of_ours(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return std::wstring_view(name) == kWindowClass && ::IsWindowVisible(hwnd);
}

void bring_to_front(HWND hwnd) {
    if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
    ::SetForegroundWindow(hwnd);
}

// EnumWindows walks from the front to the back: the first window found is the one last used.
HWND front_visible_window(DWORD process, bool of_process) {
    struct Search {
        DWORD process;
        bool of_process;
        HWND found;
    } search{process, of_process, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if ((owner == search.process) != search.of_process || !is_visible_window_of_ours(hwnd))
                return TRUE;
            search.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

Result<HWND> create_task_window(const std::shared_ptr<core::TaskQueue>& tasks) {
    if (auto registered = register_window_class({kTaskClass, task_window_procedure}); !registered)
        return Error{registered.error()};
    HWND window = ::CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return Error{"cannot create the task window: " + platform::win32::last_error().message};
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tasks.get()));
    tasks->set_wake([window](const std::shared_ptr<core::TaskQueue>&) {
        return ::PostMessageW(window, kWakeMessage, 0, 0) != FALSE;
    });
    return window;
}

int Win32Backend::run_loop_impl() {
    running_ = true;
    MSG message{};
    int status = 0;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) break;  // only for an invalid window filter, which there is none of
        if (translate_accelerator(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    running_ = false;
    return status;
}

bool Win32Backend::translate_accelerator(MSG& message) const {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (message.hwnd == nullptr || accelerators_ == nullptr) return false;
    // Keys typed anywhere in a window (its view included) count for that window's menu.
    HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
    const Win32WindowRecord* window = find_win32(root);
    if (window == nullptr || !window->has_menu) return false;
    return ::TranslateAcceleratorW(root, accelerators_, &message) != 0;
}

void Win32Backend::quit_loop_impl() {
    if (running_) ::PostQuitMessage(0);
}

// Windows has no activation token: the foreground rules decide (present_other_instance).
void Win32Backend::present_impl(const std::string&) {
    if (HWND hwnd = front_visible_window(::GetCurrentProcessId(), true)) bring_to_front(hwnd);
}

std::unique_ptr<core::OutsideEndWatch> Win32Backend::watch_ends_from_outside_impl() {
    return std::make_unique<ConsoleEventWatch>(shared_from_this());
}

}  // namespace win32

// Windows gives the foreground only to the process the user just started, so the later start
// brings the running instance's window forward itself.
void present_other_instance() {
    if (HWND hwnd = win32::front_visible_window(::GetCurrentProcessId(), false)) win32::bring_to_front(hwnd);
}

Result<std::unique_ptr<Shell>> build_shell(ShellConfig config) {
    // Windows belong to the thread that creates them, and every handler to the main thread.
    if (::GetCurrentThreadId() != win32::main_thread_id)
        return make_error("the shell can only be built on the main thread");
    auto backend = std::make_shared<win32::Win32Backend>(std::move(config));
    if (auto started = backend->start(); !started) return make_error(started.error());
    return core::assemble_shell(std::move(backend));
}

}  // namespace orvanta::shell
