// SPDX-License-Identifier: MIT
// The Win32 backend: one top-level window per window definition, with a native menu bar and one
// web view (behind web_view.hpp); a message-only window that carries every task posted to the
// main thread; and the page bridge's native side.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/windows/win32.hpp"
#include "shell/backend.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/win32/menu_bar.hpp"
#include "shell/win32/web_view.hpp"

namespace orvanta::shell::win32 {

// The class of every window of ours; a later start finds the running instance's windows by it.
inline constexpr const wchar_t* kWindowClass = L"OrvantaWindow";

// The tasks posted to the main thread: one FIFO, woken by one message to a message-only window
// of the main thread. The message is posted only when the queue goes from idle to busy, and a
// drain runs a bounded batch, then posts itself again: strict order whatever thread posts, no
// flood of messages, and input and painting go on between batches. A post made on the main
// thread never runs inside the caller.
class TaskQueue {
public:
    explicit TaskQueue(HWND target) : target_(target) {}
    void post(std::function<void()> task);
    void drain();  // main thread, on kWakeMessage
    // No more wake-ups: the target window is going away.
    void detach();

    static constexpr UINT kWakeMessage = WM_APP + 1;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    HWND target_;
    bool scheduled_ = false;
};

class Win32Backend;

struct Window {
    Win32Backend* backend = nullptr;
    std::shared_ptr<const detail::WindowRef> ref;
    HWND hwnd = nullptr;
    std::unique_ptr<WebView> view;
    bool has_menu = false;
    bool ready = false;  // events are reported only once creation is complete
    int x = 0, y = 0, width = 0, height = 0;
};

class Win32Backend final : public detail::Backend, public std::enable_shared_from_this<Win32Backend> {
public:
    explicit Win32Backend(ShellConfig config);
    ~Win32Backend() override;

    // Main thread: window classes, the task window, accelerators, icons, facilities.
    Result<void> start();
    void set_application(Application* app) { app_ = app; }
    const ShellConfig& config() const { return config_; }
    bool has_windows() const { return !windows_.empty(); }
    // Destroys every window without reporting events (a failed build, the shell's end).
    void destroy_all();
    // The message loop, until no window is left; the loop's exit code, or after an end from
    // outside the status given to end_from_outside.
    int run_loop();

    // The application is ended from outside (a console control event, the session's end): the
    // end handler runs once, then every window goes without events and the loop ends with
    // `exit_status`. A second request, even during the end handler, does nothing. Main thread.
    void end_from_outside(int exit_status);
    bool ended_from_outside() const { return ended_from_outside_; }

    void post(std::function<void()> task) override;
    // The queue behind post, for a thread that must post without holding the backend itself
    // (dropping the last reference there would destroy windows off the main thread).
    std::shared_ptr<TaskQueue> task_queue() const { return tasks_; }
    Result<std::shared_ptr<const detail::WindowRef>> create_window(
        const WindowDefinition& definition) override;
    std::shared_ptr<const detail::WindowRef> find_window(const std::string& label) const override;
    void eval(detail::WindowId window, const std::string& script) override;
    void emit(const std::string& event, const std::string& payload) override;
    void request(detail::WindowId window, detail::WindowRequest request) override;
    void ask(detail::WindowId window, const Question& question, QuestionAnswer answered) override;
    // The window's native handle, or null when it is gone.
    HWND hwnd_of(detail::WindowId window) const;

    // Called from the window procedure.
    void report(const Window& window, WindowEventKind kind);
    void close_requested(Window& window);
    void window_destroyed(Window& window);
    void command(Window& window, UINT command);
    void resized(Window& window);
    void moved(Window& window, int x, int y);

    bridge::PageLocation location_of(const Window& window) const;
    CommandResult bridge_request(detail::WindowId window, std::string_view request);
    bridge::ServedPage serve_page(std::string_view path) const;

private:
    Window* find(detail::WindowId id) const;
    Window* find(HWND hwnd) const;
    bool translate_accelerator(MSG& message) const;
    void emit_json(const std::string& event, const nlohmann::json& payload);
    void set_icons(HWND hwnd) const;

    ShellConfig config_;
    std::shared_ptr<TaskQueue> tasks_;
    HWND task_window_ = nullptr;
    bridge::Dispatcher dispatcher_;
    MenuCommands commands_;
    HACCEL accelerators_ = nullptr;
    HICON big_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    Application* app_ = nullptr;
    std::map<detail::WindowId, std::unique_ptr<Window>> windows_;
    detail::WindowId next_id_ = 1;
    void run_end_handler();

    bool tearing_down_ = false;
    bool running_ = false;
    bool ended_from_outside_ = false;
    int exit_status_ = 0;
};

// The program's status after an end from outside: a console control event ends it with the
// status Windows' own default handling gives (as 128 + signal on Linux), the session's end with 0.
inline constexpr int kConsoleEventStatus = static_cast<int>(STATUS_CONTROL_C_EXIT);
inline constexpr int kSessionEndStatus = 0;

// Scheme and host of an absolute address ("http://localhost:8001/x" -> "http", "localhost"),
// both lower case; empty parts when the address has none.
struct AddressParts {
    std::string scheme;
    std::string host;
};
AddressParts split_address(std::string_view address);

// The facilities the toolkit-free core offers, plus links opened through ShellExecuteW.
void install_facilities(bridge::Dispatcher& dispatcher, const ShellConfig& config);

}  // namespace orvanta::shell::win32
