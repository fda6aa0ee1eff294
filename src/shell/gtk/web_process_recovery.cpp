// SPDX-License-Identifier: MIT
#include "shell/gtk/web_process_recovery.hpp"

#include <string>

#include "shell/core/page_recovery.hpp"

namespace orvanta::shell::gtk {

namespace {

constexpr const char* kRecoveryKey = "orvanta-recovery";

// The document that was running: the committed one, else whatever the view was loading.
std::string shown_address(const GtkWindowRecord& window, WebKitWebView* view) {
    if (!window.committed_address.empty()) return window.committed_address;
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

// GTK sizes a window that is not resizable to its content's natural size, which for a web view is
// the size its page reports for its content. A page loaded again in a fresh web process reports
// its overflow (the splash page's rotating backdrop) where the first load did not, and the window
// would grow to it. From the first end on, such a window keeps its size through size hints
// instead, which hold it just as firmly against the user.
void keep_fixed_size(GtkWindow* window) {
    if (gtk_window_get_resizable(window)) return;
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    GdkGeometry size{};
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &size,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_resizable(window, TRUE);
}

void carry_out(WebKitWebView* view, const RecoveryStep& step) {
    switch (step.kind) {
        case RecoveryStep::Kind::Reload:
            webkit_web_view_load_uri(view, step.address.c_str());
            break;
        case RecoveryStep::Kind::ShowNotice:
            // No base address: the notice is a document of no origin (kNoticeAddress).
            webkit_web_view_load_html(view, step.notice_html.c_str(), nullptr);
            break;
        case RecoveryStep::Kind::Nothing:
            break;
    }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    const GtkWindowRecord& window = GtkBackend::record_from(data);
    // An end the shell asked for is no crash; a closing window's page is going anyway.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || window.closing) return;
    auto* recovery = static_cast<WindowRecovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey));
    if (recovery == nullptr) return;
    const WebProcessEnd end = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEnd::MemoryLimit
                                                                                 : WebProcessEnd::Crashed;
    keep_fixed_size(window.toplevel);
    carry_out(view, recovery->web_process_ended(end, shown_address(window, view)));
}

}  // namespace

void recover_web_process_ends(GtkWindowRecord& window, WebKitWebView* view) {
    auto* recovery = new WindowRecovery(window.backend->config().handlers.interface_language);
    g_object_set_data_full(G_OBJECT(view), kRecoveryKey, recovery,
                           [](gpointer data) { delete static_cast<WindowRecovery*>(data); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
}

}  // namespace orvanta::shell::gtk
