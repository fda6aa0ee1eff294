// SPDX-License-Identifier: MIT
// The shell's rules, written once for every backend: the window registry, the steps of a
// window's creation, the close flow, the end from outside, which events are reported, events
// sent to pages under the access rule, compiled-in pages with their nonce, and the page bridge's
// request entry and dispatcher. The public calls are not virtual; each calls the hooks a backend
// fills in with what only its toolkit can do (docs/architecture.md lists them). A backend
// derives from BackendOf<its record> (backend_of.hpp), which gives the hooks its own record type.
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
#include "shell/core/relay_message.hpp"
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
    void edit_item(WindowRecord& window, PredefinedItem item) { edit_hook(window, item); }
    // The window's first document has committed (or failed before its commit): the scripts
    // held for it run now, in order. Also part of document_committed.
    void first_page_committed(WindowRecord& window);
    // A new document has committed in the window's page: it gets a value of its own, handed to
    // its relay (hand_document_value_impl), and what the one before left half done (request
    // pieces, answers in parts) is dropped; then first_page_committed.
    void document_committed(WindowRecord& window);

    // The bridge's one entry (bridge_entry.cpp): a message the window's relay posted. A call must
    // name the document the window shows; its access is judged once, on arrival, against where
    // the window is now. Calls then run one at a time and are answered in the order they came:
    // file work (see Dispatcher::run_off_main_thread) on the call queue's worker, the rest on the
    // main thread, at once when nothing is ahead and the request is short enough to decode there.
    void relay_message(WindowRecord& window, RelayMessage message, std::shared_ptr<RelayReply> reply);

    // Sends an event to every page under the access rule.
    void emit_json(const std::string& event, const nlohmann::json& payload);
    // Where the window's page is, read natively now.
    bridge::PageLocation location_of(const WindowRecord& window) const;
    // A compiled-in page by its path: the page with a fresh style nonce, not found, or 500 when
    // no random nonce can be drawn.
    bridge::ServedPage serve_page(std::string_view path) const;

    // Requests up to this size are decoded on the main thread when nothing is queued, so a call
    // that must run there anyway runs at once. Larger ones (a file's content being written) are
    // decoded on the worker.
    static constexpr std::size_t kDecodeOnMainThreadLimit = 64 * 1024;

protected:
    WindowRecord* find(detail::WindowId id) const;
    // The registered windows, by id (in creation order).
    const std::map<detail::WindowId, std::unique_ptr<WindowRecord>>& windows() const { return windows_; }
    bool tearing_down() const { return tearing_down_; }
    Application* application() const { return app_; }
    bridge::Dispatcher& dispatcher() { return dispatcher_; }
    const bridge::Dispatcher& dispatcher() const { return dispatcher_; }
    template <class Self>
    std::weak_ptr<Self> weak_self() {
        return std::static_pointer_cast<Self>(weak_from_this().lock());
    }

    // ---- Hooks without a window: what only the toolkit can do. Main thread. ----
    // After destroy_all has destroyed every window.
    virtual void all_destroyed_impl() {}
    // Runs the event loop until quit_loop_impl; its status.
    virtual int run_loop_impl() = 0;
    // Ends a running loop; nothing when none runs.
    virtual void quit_loop_impl() = 0;
    virtual void present_impl(const std::string& activation_token) = 0;
    virtual std::unique_ptr<OutsideEndWatch> watch_ends_from_outside_impl() = 0;

private:
    // ---- Hooks of one window. BackendOf<Record> implements them with one downcast each and
    // hands them to the backend's typed *_impl hooks (backend_of.hpp says what each does). ----
    virtual Result<std::unique_ptr<WindowRecord>> make_window_hook(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) = 0;
    virtual void open_window_hook(WindowRecord& window, const WindowDefinition& definition) = 0;
    virtual void apply_request_hook(WindowRecord& window, detail::WindowRequest request) = 0;
    virtual void hide_hook(WindowRecord& window) = 0;
    virtual void unload_page_hook(WindowRecord& window, std::function<void()> unloaded) = 0;
    virtual void destroy_hook(WindowRecord& window) = 0;
    virtual void release_hook(WindowRecord& gone) = 0;
    virtual void page_wanted_hook(WindowRecord& window) = 0;
    virtual void eval_hook(WindowRecord& window, const std::string& script) = 0;
    virtual void show_document_hook(WindowRecord& window, const std::string& html) = 0;
    virtual bool has_page_hook(const WindowRecord& window) const = 0;
    virtual void deliver_event_hook(WindowRecord& window, const std::string& script) = 0;
    virtual void hand_document_value_hook(WindowRecord& window, const std::string& value) = 0;
    virtual void edit_hook(WindowRecord& window, PredefinedItem item) = 0;
    virtual std::string committed_address_hook(const WindowRecord& window) const = 0;
    virtual void ask_hook(WindowRecord& window, const Question& question, QuestionAnswer answered) = 0;

    void close_unloaded(WindowRecord& window);
    // bridge_entry.cpp
    void relay_request(WindowRecord& window, const bridge::RequestPiece& message,
                       const std::shared_ptr<RelayReply>& reply);
    void relay_piece(WindowRecord& window, const std::function<bridge::RequestPiece()>& take);
    // A request decoded already, marked off the main thread, run on the worker:
    void run_on_worker(bridge::PreparedRequest prepared, bridge::CallQueue::Deliver deliver);
    // A request decoded on the worker, from its pieces (a long one, or one behind other calls):
    void queue_call(std::vector<bridge::RequestPiece> pieces, bridge::PageLocation caller,
                    bridge::CallQueue::Deliver deliver);
    // An answer decided before anything runs (a refusal), delivered in its turn.
    void deliver_in_turn(CommandResult answer, bridge::CallQueue::Deliver deliver);

    ShellConfig config_;
    std::shared_ptr<TaskQueue> tasks_ = std::make_shared<TaskQueue>();
    bridge::Dispatcher dispatcher_;
    // After the dispatcher: it ends first, and lets the calls it still holds finish with it.
    std::unique_ptr<bridge::CallQueue> calls_;
    Application* app_ = nullptr;
    std::map<detail::WindowId, std::unique_ptr<WindowRecord>> windows_;
    detail::WindowId next_id_ = 1;
    bool tearing_down_ = false;
    // The end_requested handler has run (an end from outside, or a lost display): it runs once.
    bool end_requested_ = false;
    int exit_status_ = 0;
};

// True when the configuration's RGBA icon is as large as its width and height say.
bool has_usable_icon(const ShellConfig& config);

// The shell around a started backend: the windows of the configuration, then the set-up hook.
// On failure every window made so far is destroyed again.
Result<std::unique_ptr<Shell>> assemble_shell(std::shared_ptr<BackendCore> backend);

}  // namespace orvanta::shell::core
