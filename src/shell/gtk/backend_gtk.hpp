// SPDX-License-Identifier: MIT
// The GTK 3 + WebKitGTK backend: one GtkWindow with one WebKitWebView per window definition,
// compiled-in pages served under the app's own scheme, and the page bridge's native side. The
// rules every backend shares are the core's (shell/core/backend_core.hpp); this fills in its
// hooks. Its parts, one file each: window_gtk.cpp (the toplevel and its frame), web_view_gtk.cpp
// (the view, its page scripts and signals), first_pages_gtk.cpp (when each window's first page
// loads), engine_gtk.cpp (the web context and the app's scheme), bridge_calls.cpp (requests from
// the relay), message_dialog.cpp (questions) and loop_gtk.cpp (the main loop and build_shell).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/relay_channel.hpp"
#include "shell/core/backend_core.hpp"

namespace orvanta::shell::gtk {

// Owns one GObject reference.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

class GtkBackend;

// A long text answer that the page's relay takes in parts (bridge_calls.cpp): the text, and
// where each part ends.
struct AnswerParts {
    std::shared_ptr<const std::string> text;
    std::vector<std::size_t> ends;
};

struct GtkWindowRecord final : core::WindowRecord {
    GtkBackend* backend = nullptr;
    GtkWindow* toplevel = nullptr;  // owned by GTK as a toplevel
    GtkBox* box = nullptr;          // the menu bar, if any, then the web view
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
    // The first page, until it is asked for: a shown window's once its first frame is drawn, a
    // hidden window's once the shown windows have painted theirs (its web process would otherwise
    // start beside theirs and slow their first paint).
    std::string deferred_address;
    bool awaiting_first_paint = false;  // a shown window whose first page has not painted yet
    gulong first_frame_handler = 0;
    gulong first_paint_handler = 0;
    // Answers whose parts the page has still to take; dropped when a new document commits.
    std::map<std::uint64_t, AnswerParts> answer_parts;
    // The pieces of a long request received so far, as the engine gave them (GLib strings); the
    // request's last piece comes as an ordinary request. Dropped when a new document commits.
    bridge::RequestPieces request_pieces;
};

class GtkBackend final : public core::BackendCore {
public:
    explicit GtkBackend(ShellConfig config);
    ~GtkBackend() override;

    // Main thread, after gtk_init: what the bridge needs before any page. The engine itself (the
    // web context, its schemes and facilities) starts with the first page asked for.
    Result<void> start();
    // The window's content under its frame (menu bar and web view), or null when it is gone.
    GtkWidget* content_of(detail::WindowId window) const;

    // Called from the GTK and WebKit signal handlers.
    void serve(WebKitURISchemeRequest* request);
    // A request from the page's relay (bridge_calls.cpp): answered now, or later through `reply`.
    void receive_bridge_message(GtkWindowRecord& window, JSCValue* message, WebKitScriptMessageReply* reply);
    // A new document has committed in the window's view: it gets a value of its own, and what the
    // one before left half done (pieces, parts of answers) is dropped (bridge_calls.cpp).
    void document_committed(GtkWindowRecord& window);
    void first_frame_drawn(GtkWindowRecord& window);
    void first_page_painted(GtkWindowRecord& window);

protected:
    // window_gtk.cpp
    Result<std::unique_ptr<core::WindowRecord>> make_window_impl(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) override;
    void open_window_impl(core::WindowRecord& window, const WindowDefinition& definition) override;
    void apply_request_impl(core::WindowRecord& window, detail::WindowRequest request) override;
    void hide_impl(core::WindowRecord& window) override;
    void destroy_impl(core::WindowRecord& window) override;
    void all_destroyed_impl() override;
    void release_impl(core::WindowRecord& gone) override;
    // web_view_gtk.cpp
    void unload_page_impl(core::WindowRecord& window, std::function<void()> unloaded) override;
    void eval_impl(core::WindowRecord& window, const std::string& script) override;
    void show_document_impl(core::WindowRecord& window, const std::string& html) override;
    bool has_page_impl(const core::WindowRecord& window) const override;
    void deliver_event_impl(core::WindowRecord& window, const std::string& script) override;
    void edit_impl(core::WindowRecord& window, PredefinedItem item) override;
    std::string committed_address_impl(const core::WindowRecord& window) const override;
    // first_pages_gtk.cpp
    void page_wanted_impl(core::WindowRecord& window) override;
    // message_dialog.cpp
    void ask_impl(core::WindowRecord& window, const Question& question, QuestionAnswer answered) override;
    // loop_gtk.cpp
    int run_loop_impl() override;
    void quit_loop_impl() override;
    void present_impl(const std::string& activation_token) override;
    std::unique_ptr<core::OutsideEndWatch> watch_ends_from_outside_impl() override;

private:
    GtkWindowRecord* find_gtk(detail::WindowId id) const { return find_as<GtkWindowRecord>(id); }
    // The relay's objects: a piece of a long request, or the ask for a part of a long answer.
    void receive_relay_object(GtkWindowRecord& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void keep_request_piece(GtkWindowRecord& window, JSCValue* piece);
    void start_engine();
    // The window's box and menu bar, at its creation; its web view when its page is first asked for.
    void build_window_frame(GtkWindowRecord& window, const WindowDefinition& definition);
    void ensure_view(GtkWindowRecord& window);
    WebKitWebView* create_view(GtkWindowRecord& window);
    void schedule_deferred_loads();
    void load_deferred_pages_once_painted();
    void load_deferred_pages();
    void load_deferred_page(GtkWindowRecord& window);

    GObjectPtr<WebKitWebContext> context_;
    std::string asset_key_;  // given only to pages under the access rule (asset_scheme.cpp)
    bool deferred_check_posted_ = false;
    bool deferred_deadline_armed_ = false;
};

}  // namespace orvanta::shell::gtk
