// SPDX-License-Identifier: MIT
// The GTK side of a page: the web view made when a window's page is first asked for, its page
// scripts and relay, the signals that tell the core where the page is, and what the core asks of
// the page (scripts, events, edit commands, the unload before a close).
#include <utility>
#include <vector>

#include "shell/edit_items.hpp"
#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/facilities_gtk.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/gtk/web_process_recovery.hpp"
#include "shell/page_address.hpp"

namespace orvanta::shell::gtk {

namespace {

// The first draw of a shown window's view after its first page has loaded: the page's own first
// frame is on its way to the screen.
gboolean on_first_draw_after_load(GtkWidget*, cairo_t*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->first_page_painted(window);
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        window.backend->first_page_committed(window);  // also a first load that failed before its commit
        if (window.awaiting_first_paint && window.first_paint_handler == 0) {
            window.first_paint_handler =
                g_signal_connect_after(view, "draw", G_CALLBACK(on_first_draw_after_load), &window);
        }
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    window.committed_address = uri ? uri : "";
    window.backend->document_committed(window);  // its first, too: the scripts held for it run
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return;
    // A new address of the same origin cannot change the access decision (history.pushState,
    // fragments). Any other change waits for its commit: until then the old document runs.
    const std::string address = uri;
    if (!window.committed_address.empty() && origin_of(address) == origin_of(window.committed_address)) {
        window.committed_address = address;
    }
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    GtkWindowRecord& window = GtkBackend::record_from(data);
    window.backend->receive_bridge_message(window, message, reply);
    return TRUE;
}

// The page script, in one of two forms chosen by WebKit from the document's address before any
// of its scripts run: with this run's asset key for the pages under the access rule, without it
// (asset addresses then answer 403) for every other page.
void add_page_scripts(WebKitUserContentManager* content, const RemoteAccessRule& rule,
                      const std::string& label, const std::string& asset_key) {
    const std::vector<std::string> keyed = asset_key_pages(rule, label);
    std::vector<const gchar*> patterns;
    for (const std::string& pattern : keyed) patterns.push_back(pattern.c_str());
    patterns.push_back(nullptr);
    const std::string with_key = bridge::page_script_with_asset_key(asset_key);
    const std::string without_key(bridge::page_script());
    WebKitUserScript* allowed =
        webkit_user_script_new(with_key.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, patterns.data(), nullptr);
    WebKitUserScript* others =
        webkit_user_script_new(without_key.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, patterns.data());
    webkit_user_content_manager_add_script(content, allowed);
    webkit_user_content_manager_add_script(content, others);
    webkit_user_script_unref(allowed);
    webkit_user_script_unref(others);
}

void evaluate(WebKitWebView* view, const std::string& script, const char* world) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), world,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void GtkBackend::ensure_view(GtkWindowRecord& window) {
    if (window.view != nullptr) return;
    start_engine();
    window.view = create_view(window);
    if (!window.composited) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window.view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (window.clear_view) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(window.view, &clear);
    }
    gtk_box_pack_start(window.box, GTK_WIDGET(window.view), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(window.view));
    gtk_widget_grab_focus(GTK_WIDGET(window.view));
    // A hidden toplevel is never allocated: laid out now, its page gets the window's viewport.
    if (!gtk_widget_get_visible(GTK_WIDGET(window.toplevel))) lay_out_while_hidden(window.toplevel);
}

WebKitWebView* GtkBackend::create_view(GtkWindowRecord& window) {
    // One content manager per view: the message signal does not say which view sent it.
    window.content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = window.content.get();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge::kMessageHandler,
                                                                           bridge::kScriptWorld);
    g_signal_connect(content, "script-message-with-reply-received::orvanta", G_CALLBACK(on_bridge_message),
                     &window);

    const ShellConfig& shell = config();
    add_page_scripts(content, shell.security.remote_access, window.ref->label, asset_key_);
    const std::string relay_source(bridge::relay_script());
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), &window);
    recover_web_process_ends(window, view);
    refuse_frame_downloads(view);
    keep_navigation_in_application(view, shell.security);
    trim_context_menu(view);
    use_titled_script_dialogs(view, shell.identity.name, [weak = weak_self<GtkBackend>(), &window] {
        auto backend = weak.lock();
        return backend &&
               bridge::check_access(backend->location_of(window), backend->config().security.remote_access);
    });
    take_file_drops(
        view, window.ref->label,
        [weak = weak_self<GtkBackend>()](const std::string& event, const nlohmann::json& payload) {
            if (auto backend = weak.lock()) backend->emit_json(event, payload);
        });
    return view;
}

void GtkBackend::unload_page_impl(GtkWindowRecord& window, std::function<void()> unloaded) {
    if (window.view == nullptr) {  // no page was ever asked for: there is nothing to unload
        unloaded();
        return;
    }
    unload_page(window.view, std::move(unloaded));
}

void GtkBackend::eval_impl(GtkWindowRecord& window, const std::string& script) {
    evaluate(window.view, script, nullptr);
}

void GtkBackend::show_document_impl(GtkWindowRecord& window, const std::string& html) {
    if (window.closing) return;
    ensure_view(window);
    window.deferred_address.clear();  // the page it would have loaded is replaced too
    // No base address: a document of no origin (kNoticeAddress), as the recovery notice is.
    webkit_web_view_load_html(window.view, html.c_str(), nullptr);
}

bool GtkBackend::has_page_impl(const GtkWindowRecord& window) const { return window.view != nullptr; }

void GtkBackend::deliver_event_impl(GtkWindowRecord& window, const std::string& script) {
    evaluate(window.view, script, bridge::kScriptWorld);
}

void GtkBackend::hand_document_value_impl(GtkWindowRecord& window, const std::string& value) {
    evaluate(window.view, bridge::document_value_script(value), bridge::kScriptWorld);
}

void GtkBackend::edit_impl(GtkWindowRecord& window, PredefinedItem item) {
    if (window.view != nullptr)
        webkit_web_view_execute_editing_command(window.view, edit_item_of(item).command);
}

std::string GtkBackend::committed_address_impl(const GtkWindowRecord& window) const {
    return window.committed_address;
}

}  // namespace orvanta::shell::gtk
