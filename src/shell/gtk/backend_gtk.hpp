// SPDX-License-Identifier: MIT
// The GTK 3 + WebKitGTK backend: one GtkWindow with one WebKitWebView per window definition,
// compiled-in pages served under the app's own scheme, and the page bridge's native side. The
// rules every backend shares are the core's (shell/core/backend_core.hpp); this fills in its
// hooks. Its parts, one file each: window_gtk.cpp (the toplevel and its frame), web_view_gtk.cpp
// (the view, its page scripts and signals), first_pages_gtk.cpp (when each window's first page
// loads), backend_gtk.cpp (the web context and the app's scheme), bridge_calls.cpp (the relay's
// messages decoded from JSC values, and their answers), message_dialog.cpp (questions) and
// loop_gtk.cpp (the main loop and build_shell).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/bridge/bridge.hpp"
#include "shell/core/backend_of.hpp"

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
};

class GtkBackend final : public core::BackendOf<GtkWindowRecord> {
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
    // A message from the page's relay (bridge_calls.cpp): decoded for the core's bridge entry,
    // answered now, or later through `reply`.
    void receive_bridge_message(GtkWindowRecord& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void first_frame_drawn(GtkWindowRecord& window);
    void first_page_painted(GtkWindowRecord& window);

protected:
    // window_gtk.cpp
    Result<std::unique_ptr<GtkWindowRecord>> make_window_impl(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) override;
    void open_window_impl(GtkWindowRecord& window, const WindowDefinition& definition) override;
    void apply_request_impl(GtkWindowRecord& window, detail::WindowRequest request) override;
    void hide_impl(GtkWindowRecord& window) override;
    void destroy_impl(GtkWindowRecord& window) override;
    void all_destroyed_impl() override;
    void release_impl(GtkWindowRecord& gone) override;
    // web_view_gtk.cpp
    void unload_page_impl(GtkWindowRecord& window, std::function<void()> unloaded) override;
    void eval_impl(GtkWindowRecord& window, const std::string& script) override;
    void show_document_impl(GtkWindowRecord& window, const std::string& html) override;
    bool has_page_impl(const GtkWindowRecord& window) const override;
    void deliver_event_impl(GtkWindowRecord& window, const std::string& script) override;
    void hand_document_value_impl(GtkWindowRecord& window, const std::string& value) override;
    void edit_impl(GtkWindowRecord& window, PredefinedItem item) override;
    std::string committed_address_impl(const GtkWindowRecord& window) const override;
    // first_pages_gtk.cpp
    void page_wanted_impl(GtkWindowRecord& window) override;
    // message_dialog.cpp
    void ask_impl(GtkWindowRecord& window, const Question& question, QuestionAnswer answered) override;
    // loop_gtk.cpp
    int run_loop_impl() override;
    void quit_loop_impl() override;
    void present_impl(const std::string& activation_token) override;
    std::unique_ptr<core::OutsideEndWatch> watch_ends_from_outside_impl() override;

private:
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
