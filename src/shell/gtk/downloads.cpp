// SPDX-License-Identifier: MIT
#include "shell/gtk/downloads.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/utf8_prefix.hpp"
#include "shell/policy/downloads.hpp"

namespace orvanta::shell::gtk {

namespace {

namespace fs = std::filesystem;

// Judges each download of a web context as it starts and carries an allowed one through the save
// dialog to its final place. on_download_started either cancels it or attaches a Download record
// to the WebKitDownload and connects the later handlers, which find the record again through
// state_of. The dialog's answer fills in target and partial; WebKit writes to partial, and
// on_finished moves it over target or removes it. The window's own title is kept in the same
// record, so the percentage can be undone at the end. Separately, on_decide_policy stops refused
// frame responses at the response stage.
constexpr const char* kDialogTitle = "Save download";

// A missing request or URI gives the placeholder, which is then judged and logged in place of an
// address.
std::string address_of(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "(no address)";
}

// One download the user may keep, from the dialog to its end.
struct Download {
    WebKitWebView* view = nullptr;  // weak: cleared when the view goes
    fs::path target;                // where the user chose to keep it
    fs::path partial;               // where the data goes until it is complete
    bool failed = false;
    std::string title;  // the window's title before the percentage was shown
    std::string shown;  // the title with the percentage, as last set
};

// gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, so a view
// outside any window gives null here, as does a view that is gone.
GtkWindow* toplevel_of(WebKitWebView* view) {
    if (view == nullptr) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

// Works only for downloads that on_download_started let through: there is no null check, and the
// reference lives no longer than the download object.
Download& state_of(WebKitDownload* download) {
    return *static_cast<Download*>(g_object_get_data(G_OBJECT(download), "orvanta-download"));
}

}  // namespace

fs::path partial_path_for(const fs::path& target) {
    constexpr std::size_t kNameMax = 255;  // bytes in one name, on every file system we meet
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%08x.part", static_cast<long>(::getpid()), g_random_int());
    const std::string name = target.filename().string();
    // With process id 1234 and random number 0xbeef the suffix is ".1234-0000beef.part", 19 bytes,
    // which leaves 255 - 1 - 19 = 235 bytes for the target's name.
    const std::size_t room = kNameMax - 1 - std::string_view(suffix).size();  // less the leading "."
    // The same folder as the target keeps both on one file system, which rename() needs at the
    // end.
    return target.parent_path() / ("." + std::string(utf8_prefix(name, room)) + suffix);
}

namespace {

// GLib returns null when the desktop has no download folder configured; the home folder serves
// then.
fs::path download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder != nullptr ? fs::path(folder) : fs::path(g_get_home_dir());
}

// Owns two references: the dialog itself and the one on the download taken when this handler was
// connected. Both are released on either path.
void on_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    Download& state = state_of(download);
    gchar* chosen =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    if (chosen == nullptr) {
        // partial is still empty here, so on_finished has no file to move or remove.
        webkit_download_cancel(download);
    } else {
        state.target = chosen;
        state.partial = partial_path_for(state.target);
        g_free(chosen);
        gchar* uri = g_filename_to_uri(state.partial.c_str(), nullptr, nullptr);
        // The partial file must be a new one; the target is replaced only at the end.
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, uri);
        g_free(uri);
    }
    g_object_unref(dialog);
    // Comes last because state belongs to the download and may go with this reference.
    g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    Download& state = state_of(download);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        kDialogTitle, toplevel_of(state.view), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_folder(files, download_folder().c_str());
    // WebKit has already reduced the server's name to a plain file name.
    if (suggested_name != nullptr && *suggested_name != '\0')
        gtk_file_chooser_set_current_name(files, suggested_name);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The extra reference keeps the download alive while the user is choosing, however long that
    // takes; on_chosen drops it.
    g_signal_connect(chooser, "response", G_CALLBACK(on_chosen), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return TRUE;  // the download waits until the destination is set or it is cancelled
}

void on_progress(WebKitDownload* download, GParamSpec*, gpointer) {
    Download& state = state_of(download);
    GtkWindow* window = toplevel_of(state.view);
    if (window == nullptr) return;
    // An empty shown marks the first update. Saving the title on later ones would take our own
    // percentage for the window's title.
    if (state.shown.empty()) {
        const char* title = gtk_window_get_title(window);
        state.title = title != nullptr ? title : "";
    }
    // Rounded down, so 0.427 shows as 42 and 0.999 as 99; 100 appears only when the estimate
    // reaches 1.
    const auto percent =
        static_cast<int>(std::floor(webkit_download_get_estimated_progress(download) * 100.0));
    state.shown = std::to_string(percent) + " % – " + state.title;
    gtk_window_set_title(window, state.shown.c_str());
}

void on_failed(WebKitDownload* download, GError*, gpointer) { state_of(download).failed = true; }

// WebKit emits "finished" after "failed" too, so this one handler ends both outcomes and tells
// them apart by the flag.
void on_finished(WebKitDownload* download, gpointer) {
    Download& state = state_of(download);
    std::error_code ignored;
    if (!state.partial.empty()) {
        // rename() replaces the target in one step: the old file stays whole until the new one is.
        if (state.failed || std::rename(state.partial.c_str(), state.target.c_str()) != 0) {
            // The error_code form does not throw on a file system error, and a partial file that
            // was never created is no error.
            fs::remove(state.partial, ignored);
        }
    }
    GtkWindow* window = toplevel_of(state.view);
    const char* title = window != nullptr ? gtk_window_get_title(window) : nullptr;
    // Put the title back unless someone else changed it meanwhile.
    if (title != nullptr && !state.shown.empty() && state.shown == title)
        gtk_window_set_title(window, state.title.c_str());
}

// The request's Referer header; empty when it has none.
std::string referrer_of(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    // A request that is not HTTP has no headers, which counts as having no referrer.
    SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    return referrer != nullptr ? referrer : "";
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    const DownloadHost& host = *static_cast<const DownloadHost*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    const std::string address = address_of(download), referrer = referrer_of(download);
    policy::DownloadStart start{std::nullopt, address, referrer};
    // page stays nullopt when there is no view or no lookup function, and the policy has to decide
    // without it.
    if (view != nullptr && host.location_of_view) start.page = host.location_of_view(view);
    if (const policy::DownloadVerdict verdict = policy::judge_download(start, host.rule); !verdict.allowed) {
        // Returning before any state or handler is attached means a refused download opens no
        // dialog and touches no title.
        webkit_download_cancel(download);
        policy::log_download_cancelled(address, verdict.why);
        return;
    }
    auto* state = new Download;
    state->view = view;
    // GLib sets state->view to null when the view is destroyed, which is what toplevel_of checks
    // for.
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state->view));
    // The download owns its record: it is deleted with the object, so the handlers need no cleanup
    // of it.
    g_object_set_data_full(G_OBJECT(download), "orvanta-download", state, [](gpointer data) {
        auto* gone = static_cast<Download*>(data);
        // A view that outlives the download must forget the pointer, or GLib would later write
        // null into the deleted record.
        if (gone->view != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(gone->view), reinterpret_cast<gpointer*>(&gone->view));
        delete gone;
    });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

// Only the disposition type counts, in any letter case: "Attachment; filename=a.pdf" is one,
// "inline" or a missing header is not.
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (headers == nullptr || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
        return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // Other decision types carry no response to look at; FALSE leaves them to WebKit's default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    if (!policy::frame_download_refused(
            webkit_response_policy_decision_is_main_frame_main_resource(response_decision),
            is_attachment(response),
            webkit_response_policy_decision_is_mime_type_supported(response_decision))) {
        return FALSE;
    }
    const char* uri = webkit_uri_response_get_uri(response);
    // The load is dropped here, and TRUE below keeps other handlers from deciding it again.
    webkit_policy_decision_ignore(decision);
    policy::log_download_cancelled(uri != nullptr ? uri : "(no address)", policy::kStartedByAFrame);
    return TRUE;
}

}  // namespace

void handle_downloads(WebKitWebContext* context, DownloadHost host) {
    // The host is moved to the heap and belongs to the signal connection, whose destroy notify
    // deletes it when the handler is disconnected or the context goes.
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started), new DownloadHost(std::move(host)),
        [](gpointer data, GClosure*) { delete static_cast<DownloadHost*>(data); }, GConnectFlags{});
}

// "decide-policy" is a signal of the view, not of the context, so this is needed once for each
// view.
void refuse_frame_downloads(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace orvanta::shell::gtk
