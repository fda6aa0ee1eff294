// SPDX-License-Identifier: MIT
// alert, confirm, prompt and the leave-page question in the shell's own GTK dialogs. Who asks,
// the title and the buttons are decided by shell/policy/script_dialogs.hpp; here WebKit's
// request is read, the dialog shown and the page answered.
#include <memory>
#include <utility>

#include "shell/gtk/hosting_gtk.hpp"
#include "shell/policy/script_dialogs.hpp"

namespace orvanta::shell::gtk {

namespace {

// One dialog on screen for one page request. The page waits for the answer; the dialog is
// answered without a nested loop, when the user responds.
struct OpenDialog {
    WebKitScriptDialog* request;  // a reference, released once answered
    GtkWidget* entry = nullptr;   // the text field of a prompt
    bool answered = false;
};

void answer(OpenDialog& open, int response) {
    if (open.answered) return;
    open.answered = true;
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(open.request)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(open.request, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Not answering a prompt gives the page null, as a cancelled prompt should.
            if (accepted)
                webkit_script_dialog_prompt_set_text(open.request, gtk_entry_get_text(GTK_ENTRY(open.entry)));
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
    }
    webkit_script_dialog_close(open.request);
    webkit_script_dialog_unref(open.request);
}

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
    answer(*static_cast<OpenDialog*>(data), response);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed with its window still answers the page, so the page does not wait forever.
void on_dialog_destroy(GtkWidget*, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    answer(*open, GTK_RESPONSE_CANCEL);
    delete open;
}

GtkWidget* make_dialog(GtkWindow* parent, const policy::ScriptDialogDecision& shown) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        shown.question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        shown.question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", shown.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), shown.title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return dialog;
}

// What the view's dialogs need to tell who asks: the title of the admitted page's own dialogs,
// the secret of the view's marks, and whether the page the view shows is admitted.
struct DialogTitles {
    std::string application;
    std::string secret;
    std::function<bool()> page_admitted;
};

policy::ScriptDialogKind kind_of(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            return policy::ScriptDialogKind::Alert;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return policy::ScriptDialogKind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return policy::ScriptDialogKind::Prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return policy::ScriptDialogKind::LeavePage;
    }
    return policy::ScriptDialogKind::Alert;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
    const DialogTitles& titles = *static_cast<const DialogTitles*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    const char* message = webkit_script_dialog_get_message(request);
    const char* address = webkit_web_view_get_uri(view);
    policy::ScriptDialogRequest asked;
    asked.kind = kind_of(type);
    asked.message = message != nullptr ? message : "";
    asked.secret = titles.secret;
    asked.view_address = address != nullptr ? address : "";
    asked.page_admitted = titles.page_admitted();
    asked.page_unloading = page_unloading(view);
    const policy::ScriptDialogDecision shown = policy::decide_script_dialog(asked, titles.application);
    if (shown.answered_at_once) {
        webkit_script_dialog_confirm_set_confirmed(request, TRUE);
        return TRUE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* dialog = make_dialog(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, shown);
    auto* open = new OpenDialog{webkit_script_dialog_ref(request)};
    if (shown.text_field) {
        open->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(open->entry), webkit_script_dialog_prompt_get_default_text(request));
        gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_container_add(GTK_CONTAINER(area), open->entry);
        gtk_widget_show(open->entry);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), open);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), open);
    gtk_widget_show(dialog);
    return TRUE;
}

}  // namespace

void use_titled_script_dialogs(WebKitWebView* view, std::string title, std::function<bool()> page_admitted) {
    auto* titles =
        new DialogTitles{std::move(title), policy::fresh_dialog_secret(), std::move(page_admitted)};
    const std::string source = policy::dialog_marking_script(titles->secret);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(on_script_dialog), titles,
        [](gpointer data, GClosure*) { delete static_cast<DialogTitles*>(data); }, GConnectFlags{});
}

}  // namespace orvanta::shell::gtk
