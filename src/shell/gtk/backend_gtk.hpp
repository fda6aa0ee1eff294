// SPDX-License-Identifier: MIT
// The GTK 3 + WebKitGTK backend: one GtkWindow with one WebKitWebView per window definition,
// compiled-in pages served under the app's own scheme, and the page bridge's native side.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/call_queue.hpp"
#include "shell/bridge/relay_channel.hpp"

namespace orvanta::shell::gtk {

// Owns one GObject reference.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The tasks posted to the main thread. One FIFO drained by one GSource at default priority:
// strict order whatever thread posts, and a post made on the main thread never runs inside the
// caller (g_main_context_invoke would run it at once there, re-entering the handler that posted).
class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
public:
    void post(std::function<void()> task);

private:
    static gboolean drain(gpointer self);
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
};

class GtkBackend;

// A long text answer that the page's relay takes in parts (bridge_calls.cpp): the text, and
// where each part ends.
struct AnswerParts {
    std::shared_ptr<const std::string> text;
    std::vector<std::size_t> ends;
};

struct Window {
    GtkBackend* backend = nullptr;
    std::shared_ptr<const detail::WindowRef> ref;
    GtkWindow* window = nullptr;  // owned by GTK as a toplevel
    GtkBox* box = nullptr;        // the menu bar, if any, then the web view
    // Made when the page is first asked for (ensure_view), so that a shown window is on screen,
    // in its own background, before the engine has started.
    WebKitWebView* view = nullptr;  // none until then
    bool clear_view = false;        // the view lets the window's own background show through
    bool composited = true;
    GObjectPtr<WebKitUserContentManager> content;
    // The address of the document the view shows. Moves on commit, or to a same-origin address
    // (history.pushState, fragments); never to the target of a navigation still in progress, so
    // the page that is still running is the one judged.
    std::string committed_address;
    int x = -1, y = -1, width = -1, height = -1;
    bool closing = false;  // its page is unloading before the close goes on
    // The first page, until it is asked for: a shown window's once its first frame is drawn, a
    // hidden window's once the shown windows have painted theirs (its web process would otherwise
    // start beside theirs and slow their first paint).
    std::string deferred_address;
    bool awaiting_first_paint = false;  // a shown window whose first page has not painted yet
    gulong first_frame_handler = 0;
    gulong first_paint_handler = 0;
    // Scripts asked for before the first page committed run in it once it has, in order: run
    // earlier, they would run in the empty document the page then replaces.
    bool first_page_committed = false;
    std::vector<std::string> held_scripts;
    // Answers whose parts the page has still to take; dropped when a new document commits.
    std::map<std::uint64_t, AnswerParts> answer_parts;
    // The pieces of a long request received so far, as the engine gave them (GLib strings); the
    // request's last piece comes as an ordinary request. Dropped when a new document commits.
    bridge::RequestPieces request_pieces;
    // The value of the document the view shows, drawn at its commit and known to its relay only:
    // a call naming another comes from a document that has gone. Empty before the first commit.
    std::string document_value;
};

class GtkBackend final : public detail::Backend, public std::enable_shared_from_this<GtkBackend> {
public:
    explicit GtkBackend(ShellConfig config);
    ~GtkBackend() override;

    // Main thread, after gtk_init: what the bridge needs before any page. The engine itself (the
    // web context, its schemes and facilities) starts with the first page asked for.
    Result<void> start();
    void set_application(Application* app) { app_ = app; }
    const ShellConfig& config() const { return config_; }
    bool has_windows() const { return !windows_.empty(); }
    // Destroys every window without reporting events (a failed build, the shell's end).
    void destroy_all();
    // Ended from outside (a termination signal): the end handler once, then every window goes
    // without reporting events and the loop ends; run() then returns `exit_status`. Main thread.
    void end_from_outside(int exit_status);
    // The end handler alone, at most once (also what a lost display runs before the exit).
    void run_end_handler();
    int exit_status() const { return exit_status_; }

    void post(std::function<void()> task) override;
    Result<std::shared_ptr<const detail::WindowRef>> create_window(
        const WindowDefinition& definition) override;
    std::shared_ptr<const detail::WindowRef> find_window(const std::string& label) const override;
    void eval(detail::WindowId window, const std::string& script) override;
    void emit(const std::string& event, const std::string& payload) override;
    void request(detail::WindowId window, detail::WindowRequest request) override;
    void ask(detail::WindowId window, const Question& question, QuestionAnswer answered) override;
    // The window's content under its frame (menu bar and web view), or null when it is gone.
    GtkWidget* content_of(detail::WindowId window) const;

    // Called from the GTK and WebKit signal handlers.
    void report(const Window& window, WindowEventKind kind);
    void close_requested(Window& window);
    void close_unloaded(Window& window);
    void window_destroyed(Window& window);
    void menu_item(const Window& window, const std::string& id);
    void serve(WebKitURISchemeRequest* request);
    CommandResult bridge_request(const Window& window, std::string_view request);
    // A request from the page's relay (bridge_calls.cpp): answered now, or later through `reply`.
    void receive_bridge_message(Window& window, JSCValue* message, WebKitScriptMessageReply* reply);
    // A new document has committed in the window's view: it gets a value of its own, and what the
    // one before left half done (pieces, parts of answers) is dropped (bridge_calls.cpp).
    void document_committed(Window& window);
    bridge::PageLocation location_of(const Window& window) const;
    void first_frame_drawn(Window& window);
    void first_page_committed(Window& window);
    void first_page_painted(Window& window);

private:
    Window* find(detail::WindowId id) const;
    // The relay's objects: a piece of a long request, or the ask for a part of a long answer.
    void receive_relay_object(Window& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void keep_request_piece(Window& window, JSCValue* piece);
    // A request decoded and run on the worker: a long one, or one behind queued calls.
    void queue_request(std::vector<bridge::RequestPiece> pieces, bridge::PageLocation caller,
                       bridge::CallQueue::Deliver deliver);
    void emit_json(const std::string& event, const nlohmann::json& payload);
    void start_engine();
    // The window's box and menu bar, at its creation; its web view when its page is first asked for.
    void build_window_frame(Window& window, const WindowDefinition& definition);
    void ensure_view(Window& window);
    WebKitWebView* create_view(Window& window);
    void schedule_deferred_loads();
    void load_deferred_pages_once_painted();
    void load_deferred_pages();
    void load_deferred_page(Window& window);

    ShellConfig config_;
    std::shared_ptr<TaskQueue> tasks_ = std::make_shared<TaskQueue>();
    bridge::Dispatcher dispatcher_;
    // After the dispatcher: it ends first, and lets the calls it still holds finish with it.
    std::unique_ptr<bridge::CallQueue> calls_;
    GObjectPtr<WebKitWebContext> context_;
    std::string asset_key_;  // given only to pages under the access rule (asset_scheme.cpp)
    Application* app_ = nullptr;
    std::map<detail::WindowId, std::unique_ptr<Window>> windows_;
    detail::WindowId next_id_ = 1;
    bool tearing_down_ = false;
    bool deferred_check_posted_ = false;
    bool deferred_deadline_armed_ = false;
    bool ended_from_outside_ = false;
    int exit_status_ = 0;
};

}  // namespace orvanta::shell::gtk
