// SPDX-License-Identifier: MIT
// Unloading a page before its window goes: destroying a web view ends its page without running
// its unload handlers, so a last beacon or storage write would be lost. Loading an empty page in
// its place makes the engine unload it as a browser does when the user navigates away.
#include <cstring>
#include <memory>
#include <utility>

#include "shell/gtk/hosting_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

constexpr const char* kUnloadingKey = "orvanta-unloading";
constexpr const char* kEmptyPage = "about:blank";
// A page that does not let go (a script that never returns) does not keep its window open.
constexpr guint kUnloadLimitMs = 3000;

struct Unload {
    WebKitWebView* view;  // a reference, until done
    std::function<void()> done;
    gulong load_handler = 0;
    gulong fail_handler = 0;
    guint timer = 0;
};

void finish(Unload* unload) {
    g_signal_handler_disconnect(unload->view, unload->load_handler);
    g_signal_handler_disconnect(unload->view, unload->fail_handler);
    if (unload->timer != 0) g_source_remove(unload->timer);
    g_object_set_data(G_OBJECT(unload->view), kUnloadingKey, nullptr);
    g_object_unref(unload->view);
    std::function<void()> done = std::move(unload->done);
    delete unload;
    done();
}

bool showing_empty_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri == nullptr || uri[0] == '\0' || std::strcmp(uri, kEmptyPage) == 0;
}

// The old page's unload handlers have run once the empty page is in; its load finishing is the
// engine's last word on it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED && showing_empty_page(view)) finish(static_cast<Unload*>(data));
}

// Only the empty page's own failure: the page's load still in progress fails (cancelled) first.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
    if (failing_uri != nullptr && std::strcmp(failing_uri, kEmptyPage) == 0)
        finish(static_cast<Unload*>(data));
    return FALSE;
}

gboolean on_time_up(gpointer data) {
    auto* unload = static_cast<Unload*>(data);
    unload->timer = 0;
    finish(unload);
    return G_SOURCE_REMOVE;
}

}  // namespace

bool page_unloading(WebKitWebView* view) {
    return g_object_get_data(G_OBJECT(view), kUnloadingKey) != nullptr;
}

void unload_page(WebKitWebView* view, std::function<void()> done) {
    if (page_unloading(view) || showing_empty_page(view)) {
        done();
        return;
    }
    auto* unload = new Unload{WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(done)};
    g_object_set_data(G_OBJECT(view), kUnloadingKey, GINT_TO_POINTER(1));
    unload->load_handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), unload);
    unload->fail_handler = g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), unload);
    unload->timer = g_timeout_add(kUnloadLimitMs, on_time_up, unload);
    webkit_web_view_load_uri(view, kEmptyPage);
}

}  // namespace orvanta::shell::gtk
