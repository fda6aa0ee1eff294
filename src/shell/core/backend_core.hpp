// SPDX-License-Identifier: MIT
// The shell's rules, written once for every backend: the window registry, the steps of a
// window's creation, the close flow, the end from outside, which events are reported, events
// sent to pages under the access rule, compiled-in pages with their nonce, and the page bridge's
// dispatcher. The public calls are not virtual; each calls the protected *_impl hooks a backend
// fills in with what only its toolkit can do (docs/architecture.md lists them).
//
// Threads: post() and task_queue() are safe from any thread; everything else runs on the main
// thread, the one that built the shell.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/backend.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/call_queue.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/bridge/relay_channel.hpp"
#include "shell/core/task_queue.hpp"
#include "shell/core/window_record.hpp"

namespace orvanta::shell::core {

// Something that turns ends from outside (signals, console events) into end_from_outside while
// it lives; made by the backend (watch_ends_from_outside_impl).
class OutsideEndWatch {
public:
    virtual ~OutsideEndWatch() = default;
};

class BackendCore : public detail::Backend, public std::enable_shared_from_this<BackendCore> {
public:
    explicit BackendCore(ShellConfig config);
    ~BackendCore() override = default;

    const ShellConfig& config() const { return config_; }
    void set_application(Application* app) { app_ = app; }
    bool has_windows() const { return !windows_.empty(); }
    const std::shared_ptr<TaskQueue>& task_queue() const { return tasks_; }

    // detail::Backend
    void post(std::function<void()> task) final { tasks_->post(std::move(task)); }
    Result<std::shared_ptr<const detail::WindowRef>> create_window(const WindowDefinition& definition) final;
    std::shared_ptr<const detail::WindowRef> find_window(const std::string& label) const final;
    void eval(detail::WindowId window, const std::string& script) final;
    void show_document(detail::WindowId window, const std::string& html) final;
    void emit(const std::string& event, const std::string& payload) final { emit_json(event, payload); }
    void request(detail::WindowId window, detail::WindowRequest request) final;
    void ask(detail::WindowId window, const Question& question, QuestionAnswer answered) final;

    // The event loop until no window is left; 0, or after an end from outside its status.
    int run();
    // Brings the application's visible windows to the front (a later start asked for it, with the
    // activation token it was given, or none).
    void present(const std::string& activation_token) { present_impl(activation_token); }
    std::unique_ptr<OutsideEndWatch> watch_ends_from_outside() { return watch_ends_from_outside_impl(); }
    // Destroys every window without reporting events (a failed build, the shell's end).
    void destroy_all();
    // Ended from outside (a termination signal, a console event, the session's end): the
    // end_requested handler once, then every window goes without reporting events and the loop
    // ends; run() then returns `exit_status`. A second end, even during the handler, does nothing.
    // True when this call was the end (not a second one).
    bool end_from_outside(int exit_status);
    // The end_requested handler alone, at most once (also what a lost display runs before the exit).
    void run_end_requested();

    // What the native side reports. `window` is a registered record.
    void report(const WindowRecord& window, WindowEventKind kind);
    void moved(WindowRecord& window, int x, int y);
    void resized(WindowRecord& window, int width, int height);
    // The user or the application asks the window to close: it leaves the screen, its page
    // unloads, the close request is reported, and unless the handler let it go already it is
    // destroyed.
    void close_requested(WindowRecord& window);
    // The native window is gone: the record goes, Destroyed is reported, and the loop ends when
    // no window is left.
    void window_destroyed(WindowRecord& window);
    // A menu item of the application's menu, or one of the edit items, was picked in `window`.
    void menu_item(const WindowRecord& window, const std::string& id);
    void edit_item(WindowRecord& window, PredefinedItem item) { edit_impl(window, item); }
    // The window's first document has committed: the scripts held for it run now, in order.
    void first_page_committed(WindowRecord& window);

    // The page bridge's calls, in their turn: one at a time and answered in the order they came,
    // file work (see Dispatcher::run_off_main_thread) on the call queue's worker, the rest on the
    // main thread. `deliver` gets the answer on the main thread, at once when nothing is ahead.
    // A whole request, its text needed only during the call:
    void call(std::string_view request, const bridge::PageLocation& caller,
              bridge::CallQueue::Deliver deliver);
    // A request decoded already, marked off the main thread, run on the worker:
    void run_on_worker(bridge::PreparedRequest prepared, bridge::CallQueue::Deliver deliver);
    // A request decoded on the worker, from its pieces (a long one, or one behind other calls):
    void queue_call(std::vector<bridge::RequestPiece> pieces, bridge::PageLocation caller,
                    bridge::CallQueue::Deliver deliver);
    // An answer decided before anything runs (a refusal), delivered in its turn.
    void deliver_in_turn(CommandResult answer, bridge::CallQueue::Deliver deliver);
    bool calls_idle() const { return calls_->idle(); }

    // Sends an event to every page under the access rule.
    void emit_json(const std::string& event, const nlohmann::json& payload);
    // Where the window's page is, read natively now.
    bridge::PageLocation location_of(const WindowRecord& window) const;
    // A compiled-in page by its path: the page with a fresh style nonce, not found, or 500 when
    // no random nonce can be drawn.
    bridge::ServedPage serve_page(std::string_view path) const;

protected:
    WindowRecord* find(detail::WindowId id) const;
    template <class Record>
    Record* find_as(detail::WindowId id) const {
        return static_cast<Record*>(find(id));
    }
    // The registered windows, by id (in creation order).
    const std::map<detail::WindowId, std::unique_ptr<WindowRecord>>& windows() const { return windows_; }
    bool tearing_down() const { return tearing_down_; }
    bool ended_from_outside() const { return ended_from_outside_; }
    Application* application() const { return app_; }
    bridge::Dispatcher& dispatcher() { return dispatcher_; }
    const bridge::Dispatcher& dispatcher() const { return dispatcher_; }
    template <class Self>
    std::weak_ptr<Self> weak_self() {
        return std::static_pointer_cast<Self>(weak_from_this().lock());
    }

    // ---- Hooks: what only the toolkit can do. Main thread. ----
    // The native window and its record, not yet registered: no event of it is reported.
    virtual Result<std::unique_ptr<WindowRecord>> make_window_impl(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) = 0;
    // The registered window is finished: its page asked for, shown when the definition says so.
    virtual void open_window_impl(WindowRecord& window, const WindowDefinition& definition) = 0;
    // Show, Hide, Focus, Minimize or Maximize (Close is the core's).
    virtual void apply_request_impl(WindowRecord& window, detail::WindowRequest request) = 0;
    virtual void hide_impl(WindowRecord& window) = 0;
    // Lets the page hear that it is unloading, then calls `unloaded` (at once by default).
    virtual void unload_page_impl(WindowRecord& window, std::function<void()> unloaded);
    // Destroys the native window; it reports back through window_destroyed.
    virtual void destroy_impl(WindowRecord& window) = 0;
    // After destroy_all has destroyed every window.
    virtual void all_destroyed_impl() {}
    // The record has left the registry: nothing of it may call back into the core any more.
    virtual void release_impl(WindowRecord& gone) = 0;
    // Runs the event loop until quit_loop_impl; its status.
    virtual int run_loop_impl() = 0;
    // Ends a running loop; nothing when none runs.
    virtual void quit_loop_impl() = 0;
    virtual void present_impl(const std::string& activation_token) = 0;
    virtual std::unique_ptr<OutsideEndWatch> watch_ends_from_outside_impl() = 0;
    // The page shown is wanted now (a script for it, the window about to be seen).
    virtual void page_wanted_impl(WindowRecord&) {}
    // Runs a script in the page's own world; only after its first commit.
    virtual void eval_impl(WindowRecord& window, const std::string& script) = 0;
    // Shows `html` in place of the page, as a document of no origin (the address kNoticeAddress).
    virtual void show_document_impl(WindowRecord& window, const std::string& html) = 0;
    // True when the window has a page to send events to.
    virtual bool has_page_impl(const WindowRecord& window) const = 0;
    // Runs an event delivery script in the bridge's world of the page.
    virtual void deliver_event_impl(WindowRecord& window, const std::string& script) = 0;
    virtual void edit_impl(WindowRecord& window, PredefinedItem item) = 0;
    // The address of the document shown, as the engine gives it.
    virtual std::string committed_address_impl(const WindowRecord& window) const = 0;
    virtual void ask_impl(WindowRecord& window, const Question& question, QuestionAnswer answered) = 0;

private:
    void close_unloaded(WindowRecord& window);

    ShellConfig config_;
    std::shared_ptr<TaskQueue> tasks_ = std::make_shared<TaskQueue>();
    bridge::Dispatcher dispatcher_;
    // After the dispatcher: it ends first, and lets the calls it still holds finish with it.
    std::unique_ptr<bridge::CallQueue> calls_;
    Application* app_ = nullptr;
    std::map<detail::WindowId, std::unique_ptr<WindowRecord>> windows_;
    detail::WindowId next_id_ = 1;
    bool tearing_down_ = false;
    bool ended_from_outside_ = false;
    int exit_status_ = 0;
};

// True when the configuration's RGBA icon is as large as its width and height say.
bool has_usable_icon(const ShellConfig& config);

// The shell around a started backend: the windows of the configuration, then the set-up hook.
// On failure every window made so far is destroyed again.
Result<std::unique_ptr<Shell>> assemble_shell(std::shared_ptr<BackendCore> backend);

}  // namespace orvanta::shell::core
