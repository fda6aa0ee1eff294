// SPDX-License-Identifier: MIT
// build_shell for Win32: the event loop is a GetMessageW loop on the process's main thread.
#include <memory>
#include <string_view>
#include <utility>

#include "shell/win32/backend_win32.hpp"
#include "shell/win32/outside_end.hpp"

namespace orvanta::shell {

namespace {

// Static initialisation runs on the thread that starts the program: its main thread.
const DWORD main_thread_id = ::GetCurrentThreadId();

bool is_visible_window_of_ours(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return std::wstring_view(name) == win32::kWindowClass && ::IsWindowVisible(hwnd);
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

class Win32Shell final : public Shell {
public:
    explicit Win32Shell(std::shared_ptr<win32::Win32Backend> backend)
        : backend_(backend),
          app_(std::make_unique<Application>(std::move(backend))),
          console_end_(std::make_unique<win32::ConsoleEndWatch>(backend_)) {
        backend_->set_application(app_.get());
    }
    ~Win32Shell() override {
        console_end_.reset();
        backend_->destroy_all();
        backend_->set_application(nullptr);
    }

    Application& app() override { return *app_; }
    int run() override { return backend_->run_loop(); }
    void present() override {
        if (HWND hwnd = front_visible_window(::GetCurrentProcessId(), true)) bring_to_front(hwnd);
    }

    Result<void> create_windows() {
        for (const WindowDefinition& definition : backend_->config().windows) {
            auto created = backend_->create_window(definition);
            if (!created) return make_error(created.error());
        }
        return {};
    }

private:
    std::shared_ptr<win32::Win32Backend> backend_;
    std::unique_ptr<Application> app_;
    // Console control events end the application through the one stop sequence.
    std::unique_ptr<win32::ConsoleEndWatch> console_end_;
};

}  // namespace

// Windows gives the foreground only to the process the user just started, so the later start
// brings the running instance's window forward itself.
void present_other_instance() {
    if (HWND hwnd = front_visible_window(::GetCurrentProcessId(), false)) bring_to_front(hwnd);
}

Result<std::unique_ptr<Shell>> build_shell(ShellConfig config) {
    // Windows belong to the thread that creates them, and every handler to the main thread.
    if (::GetCurrentThreadId() != main_thread_id)
        return make_error("the shell can only be built on the main thread");

    auto setup = config.handlers.setup;
    auto backend = std::make_shared<win32::Win32Backend>(std::move(config));
    if (auto started = backend->start(); !started) return make_error(started.error());
    auto shell = std::make_unique<Win32Shell>(backend);

    // On failure the shell goes out of scope here and destroys every window made so far.
    if (auto created = shell->create_windows(); !created) return make_error(created.error());
    if (setup) {
        if (auto done = setup(shell->app()); !done) return make_error(done.error());
    }
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace orvanta::shell
