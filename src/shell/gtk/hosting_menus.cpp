// SPDX-License-Identifier: MIT
// The page's context menu and its script dialogs, as a desktop application shows them: no
// browser controls (back, reload, open in a new window, download, inspect) and dialogs titled
// with the application's name instead of "JavaScript - <address>".
#include <memory>
#include <utility>

#include "shell/gtk/hosting_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

// ---- Context menu ---------------------------------------------------------------------------

void drop_stray_separators(WebKitContextMenu* menu) {
    bool previous_was_separator = true;  // a separator at the top is dropped too
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_was_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
        ++i;
    }
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (!webkit_context_menu_item_is_separator(item) &&
            !context_action_kept(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        ++i;
    }
    drop_stray_separators(menu);
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: nothing left, no menu at all
}

// ---- Script dialogs -------------------------------------------------------------------------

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

GtkWidget* make_dialog(GtkWindow* parent, WebKitScriptDialogType type, const std::string& title,
                       const char* message) {
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
        "%s", message);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return dialog;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
    const std::string& title = *static_cast<const std::string*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    // Closing the window never waits for the user: the page is leaving either way.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && page_unloading(view)) {
        webkit_script_dialog_confirm_set_confirmed(request, TRUE);
        return TRUE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkWidget* dialog = make_dialog(parent, type, title, webkit_script_dialog_get_message(request));
    auto* open = new OpenDialog{webkit_script_dialog_ref(request)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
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

bool context_action_kept(WebKitContextMenuAction action) {
    switch (action) {
        // Editing, including rich text, emoji and input methods.
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
        // Copy link.
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        // Spelling.
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            return true;
        default:
            return false;
    }
}

void trim_context_menu(WebKitWebView* view) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), FALSE);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void use_titled_script_dialogs(WebKitWebView* view, std::string title) {
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(on_script_dialog), new std::string(std::move(title)),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
}

}  // namespace orvanta::shell::gtk
