// SPDX-License-Identifier: MIT
// The webview shell: native windows with one web view each, the application menu, the page
// bridge, application-wide shared state and the event loop. Platform-neutral interface; its
// rules live once in the shell core (src/shell/core), and a backend (src/shell/gtk on Linux,
// src/shell/win32 on Windows) supplies windows, web views and transport (docs/architecture.md).
//
// Threads: build_shell, run and every handler run on the main thread. WindowHandle may be
// copied to and used from any thread; its requests are carried out on the main thread in the
// order they were sent (one path for all of them), without waiting, outcomes ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "shell/menu_model.hpp"

namespace orvanta::shell {

enum class WindowMenu {
    Application,  // the application menu bar is attached
    OwnEmpty,     // an empty menu of the window's own: no menu bar shown
};

// A background the window paints itself from its first frame, under its web view, so that it is
// never empty while its page loads: the same linear gradient as the page's own background (CSS
// `linear-gradient(<angle>deg, <colour> <offset>, ...)`). Without stops nothing is painted.
struct GradientStop {
    double offset;      // 0 to 1 along the gradient line
    std::uint32_t rgb;  // 0xRRGGBB
};
struct WindowBackground {
    double angle_degrees = 180.0;  // as in CSS: 0 points up, 90 right, 180 (the default) down
    std::vector<GradientStop> stops;
};

struct WindowDefinition {
    std::string label;
    // A compiled-in page path ("index.html") or an absolute address ("http://localhost:8001").
    std::string page;
    std::string title;
    double width = 800.0;  // inner size, logical pixels
    double height = 600.0;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool centered = true;
    bool visible = true;
    WindowMenu menu = WindowMenu::Application;
    WindowBackground background;  // painted natively under the page; none by default
    // False: the page is painted without composited layers, so its web process skips the
    // graphics set-up that compositing needs and a small page appears sooner. For short-lived
    // pages without heavy animation (the splash); an application's interface keeps it.
    bool composited = true;
};

class PageSignals;

namespace detail {
class Backend;
struct WindowRef;
}  // namespace detail

class Shell;

// A modal question over a window: a title, a text and buttons, one of them the default (Return
// picks it). The user answers with a button only: closing the question or pressing Escape does
// not count as an answer, and the question stays.
struct Question {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;  // in the order shown
    std::size_t default_button = 0;
};
// Called on the main thread with the index of the button chosen, or with nullopt when the
// question went unanswered because its window went away.
using QuestionAnswer = std::function<void(std::optional<std::size_t>)>;

// A copyable reference to a window. Every method is safe from any thread; a request to a
// window that no longer exists is dropped.
class WindowHandle {
public:
    explicit WindowHandle(std::shared_ptr<const detail::WindowRef> ref) : ref_(std::move(ref)) {}

    const std::string& label() const;

    void eval(std::string script) const;
    // Replaces the page with `html`, shown as a document of no origin, which the access rule
    // refuses: whatever page it replaces, it never reaches the bridge. For a notice that must be
    // seen in place of the page.
    void show_document(std::string html) const;
    // Sends `event` with a text payload to the listeners of every page.
    void emit(std::string event, std::string payload) const;
    void show() const;
    void hide() const;
    void focus() const;
    void close() const;  // a close request, as if the user asked for it
    void minimize() const;
    void maximize() const;
    // Asks `question` over this window without waiting; `answered` is called once, on the main
    // thread. A question to a window that is gone is dropped unanswered.
    void ask(Question question, QuestionAnswer answered) const;
    // Runs `task` on the main thread, in order with this handle's requests; dropped once the
    // shell has ended. For work that needs the main thread, such as reading the settings.
    void post(std::function<void()> task) const;

private:
    std::shared_ptr<const detail::WindowRef> ref_;
};

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Resized,
    Moved,
    Focused,
    Unfocused,
};

class Application;

struct WindowEvent {
    WindowHandle window;
    WindowEventKind kind;
    Application& app;
};

struct MenuEvent {
    WindowHandle window;
    std::string id;
};

// Answer of a page command: a JSON value, or one error text.
using CommandResult = Result<nlohmann::json>;

struct Handlers {
    std::function<void(MenuEvent)> menu_command;
    std::function<void(const WindowEvent&)> window_event;
    std::function<CommandResult(const std::string& name, const nlohmann::json& args)> page_command;
    // The page commands that touch no window and no toolkit state, which the backend may run on
    // its worker thread (still one call at a time, in the order of arrival). None when not set.
    std::function<bool(const std::string& name)> command_off_main_thread;
    std::function<Result<void>(Application&)> setup;
    // The application is ended from outside (SIGTERM, SIGINT, SIGHUP, the loss of the display).
    // Called once, on the main thread; afterwards the shell ends without reporting window events.
    std::function<void(Application&)> end_requested;
    // The interface language ("fr", "en"), asked for at the moment a text is needed, so that a
    // change the user made since the start shows. French when not set.
    std::function<std::string()> interface_language;
};

// The running application: its windows and shared state. Main thread only, except where noted.
class Application {
public:
    explicit Application(std::shared_ptr<detail::Backend> backend) : backend_(std::move(backend)) {}

    Result<WindowHandle> create_window(const WindowDefinition& definition);
    std::optional<WindowHandle> window(const std::string& label) const;

    // Application-wide shared state, one value per type. Safe from any thread.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        state_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(state_mutex_);
        auto found = state_.find(std::type_index(typeid(T)));
        if (found == state_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    detail::Backend& backend() const { return *backend_; }
    // The events pages emit, for a worker thread to wait on. Safe from any thread.
    std::shared_ptr<PageSignals> page_signals() const;

private:
    std::shared_ptr<detail::Backend> backend_;
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

struct AppIdentity {
    std::string name;
    std::string version;
    // Reverse-domain identifier; when given, the program name and window class the desktop uses
    // to match windows to the application's desktop entry.
    std::string identifier = {};
};

// Remote pages may use the bridge only when their host name is exactly `host` and they are shown
// in one of `windows`. Compiled-in pages always may.
struct RemoteAccessRule {
    std::string host;
    std::vector<std::string> windows;
};

struct SecurityPolicy {
    std::string content_security_policy;  // sent with every compiled-in page
    bool extend_policy_per_page = true;   // add the page's script hash and a per-serve style nonce
    RemoteAccessRule remote_access;
    std::string file_scope;    // "**": every path
    std::string link_pattern;  // matched against the whole link before opening it
};

// A compiled-in page, decompressed.
struct CompiledPage {
    std::string body;          // may hold the style nonce placeholder
    std::string content_type;  // e.g. "text/html; charset=utf-8"
    std::string script_hash;   // "sha256-…" of the one inline script, or empty
};

// The text in a compiled-in page that is replaced by a fresh nonce every time it is served.
inline constexpr const char* kStyleNoncePlaceholder = "__ORVANTA_STYLE_NONCE__";

struct ShellConfig {
    AppIdentity identity;
    std::vector<WindowDefinition> windows;  // created in order before the set-up hook runs
    MenuBar application_menu;
    Handlers handlers;
    SecurityPolicy security;
    // Looks a compiled-in page up by its path ("/index.html"); nullopt when there is none.
    std::function<std::optional<CompiledPage>(std::string_view path)> pages;
    // The folder, named after the application, that keeps the pages' data (storage, cookies)
    // under the user's data folder, and their HTTP cache under the user's cache folder. Empty:
    // the web engine's own defaults.
    std::string data_folder;
    // Window icon, RGBA, row after row; empty for none.
    std::vector<unsigned char> icon_rgba;
    int icon_width = 0;
    int icon_height = 0;
};

// Creates the event loop on the calling (main) thread, then the windows of `config` in order,
// then calls the set-up hook. Any failure gives its error text and leaves no window open.
Result<std::unique_ptr<Shell>> build_shell(ShellConfig config);

class Shell {
public:
    virtual ~Shell() = default;
    virtual Application& app() = 0;
    // Runs the event loop until no window is left; returns the loop's exit code: 0, or 128 plus
    // the signal's number when a termination signal ended the application.
    virtual int run() = 0;
    // Brings the application's visible windows to the front and gives them the focus, as a later
    // start of the application asks of the running one. `activation_token` is the one that start
    // was given by its launcher (Wayland's XDG activation, the X11 startup notification id), empty
    // when none: without it a Wayland compositor does not hand the focus over. Main thread.
    virtual void present(const std::string& activation_token) = 0;
};

// From a second start: brings the visible window of the instance already running in this
// session to the front, where only the starting process may do so (Win32's foreground rules).
// Does nothing where the running instance presents itself when asked (GTK: Shell::present).
void present_other_instance();

}  // namespace orvanta::shell
