// SPDX-License-Identifier: MIT
// The Win32 backend: one top-level window per window definition, with a native menu bar and one
// web view (behind web_view.hpp), and the page bridge's native side. The rules every backend
// shares are the core's (shell/core/backend_core.hpp); this fills in its hooks. Its parts, one
// file each: window_win32.cpp (the window, its procedure, styles, placement and icons),
// loop_win32.cpp (the message loop, the task window and build_shell), message_dialog.cpp
// (questions) and backend_win32.cpp (its start and the web view's side of the hooks).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/windows/win32.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/core/backend_of.hpp"
#include "shell/win32/menu_bar.hpp"
#include "shell/win32/web_view.hpp"

namespace orvanta::shell::win32 {

// The class of every window of ours; a later start finds the running instance's windows by it.
inline constexpr const wchar_t* kWindowClass = L"OrvantaWindow";

class Win32Backend;

struct Win32WindowRecord final : core::WindowRecord {
    Win32Backend* backend = nullptr;
    HWND hwnd = nullptr;
    std::unique_ptr<WebView> view;
    bool has_menu = false;
    // The menu bar's loop, entered from the keyboard, holds the keyboard: the view does not take
    // the focus back meanwhile.
    bool menu_bar_keyboard = false;
    WindowBackground background;  // painted under the view (window_background.cpp)
};

class Win32Backend final : public core::BackendOf<Win32WindowRecord> {
public:
    explicit Win32Backend(ShellConfig config);
    ~Win32Backend() override;

    // Main thread: window classes, the task window, accelerators, icons, facilities.
    Result<void> start();
    // The window's native handle, or null when it is gone.
    HWND hwnd_of(detail::WindowId window) const;

    // Called from the window procedure.
    void command(Win32WindowRecord& window, UINT command);
    void client_resized(Win32WindowRecord& window);
    // The window's view has committed a document (core::BackendCore::document_committed).
    void view_committed(detail::WindowId window);
    // A message of the view's relay, for the core's bridge entry.
    void relay_message_of(detail::WindowId window, core::RelayMessage message,
                          std::function<void(CommandResult)> answer);

protected:
    // loop_win32.cpp
    int run_loop_impl() override;
    void quit_loop_impl() override;
    void present_impl(const std::string& activation_token) override;
    std::unique_ptr<core::OutsideEndWatch> watch_ends_from_outside_impl() override;
    // window_win32.cpp: a window's life (the web view is made with it), then what is asked of it
    Result<std::unique_ptr<Win32WindowRecord>> make_window_impl(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) override;
    void open_window_impl(Win32WindowRecord& window, const WindowDefinition& definition) override;
    void destroy_impl(Win32WindowRecord& window) override;
    void release_impl(Win32WindowRecord& gone) override;
    void apply_request_impl(Win32WindowRecord& window, detail::WindowRequest request) override;
    void hide_impl(Win32WindowRecord& window) override;
    // backend_win32.cpp: what the web view does
    void eval_impl(Win32WindowRecord& window, const std::string& script) override;
    void show_document_impl(Win32WindowRecord& window, const std::string& html) override;
    void deliver_event_impl(Win32WindowRecord& window, const std::string& script) override;
    void hand_document_value_impl(Win32WindowRecord& window, const std::string& value) override;
    void edit_impl(Win32WindowRecord& window, PredefinedItem item) override;
    bool has_page_impl(const Win32WindowRecord& window) const override;
    std::string committed_address_impl(const Win32WindowRecord& window) const override;
    // message_dialog.cpp
    void ask_impl(Win32WindowRecord& window, const Question& question, QuestionAnswer answered) override;

private:
    Win32WindowRecord* find_win32(HWND hwnd) const;
    bool translate_accelerator(MSG& message) const;
    void load_icons();
    void set_icons(HWND hwnd) const;
    WebViewHost view_host(const WindowDefinition& definition, detail::WindowId id);

    HWND task_window_ = nullptr;
    MenuCommands commands_;
    HACCEL accelerators_ = nullptr;
    std::string asset_key_;  // given only to pages under the access rule (webview2_assets.hpp)
    HICON big_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    bool running_ = false;
};

// The program's status after an end from outside: a console control event ends it with the
// status Windows' own default handling gives (as 128 + signal on Linux), the session's end with 0.
inline constexpr int kConsoleEventStatus = static_cast<int>(STATUS_CONTROL_C_EXIT);
inline constexpr int kSessionEndStatus = 0;

// The facilities the toolkit-free core offers, links opened through ShellExecuteW, and the window
// queries and file dialogs about the window `window_by_label` finds for the calling page.
void install_facilities(bridge::Dispatcher& dispatcher, const ShellConfig& config,
                        std::function<HWND(const std::string& label)> window_by_label);

// Paints `background` over `area` of `dc`; false when it has no stops (nothing painted).
bool paint_background(HDC dc, const RECT& area, const WindowBackground& background);

// Registers the class of our windows (window_win32.cpp) and of the task window (loop_win32.cpp).
Result<void> register_our_window_class();
Result<HWND> create_task_window(const std::shared_ptr<core::TaskQueue>& tasks);

}  // namespace orvanta::shell::win32
