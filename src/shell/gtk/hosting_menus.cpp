// SPDX-License-Identifier: MIT
// The page's context menu and its script dialogs, as a desktop application shows them: no
// browser controls (back, reload, open in a new window, download, inspect) and dialogs titled
// with the application's name instead of "JavaScript - <address>" (for the page the access rule
// admits; anything else shows its origin, so it cannot speak as the application).
#include <cstdio>
#include <memory>
#include <utility>

#include "common/log_text.hpp"
#include "platform/platform.hpp"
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

// What the view's dialogs need to tell who asks. The engine does not say which frame a dialog
// comes from, so every document's alert, confirm and prompt (a script in each frame, before the
// page's own) put a mark before the message: the view's secret, whether the document is the top
// one, and its origin. A document cannot make the mark of another: the secret is never in the
// page's reach, and a frame cannot call another origin's functions.
struct DialogTitles {
    std::string application;  // the title of the admitted page's own dialogs
    std::string secret;
    std::function<bool()> page_admitted;
};

std::string fresh_secret() {
    std::uint8_t bytes[16] = {};
    (void)platform::secure_random(bytes);  // without randomness the mark is still unknown to pages
    std::string hex;
    for (std::uint8_t byte : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// Runs before the page's scripts, in the page's world, in every frame. Reflect.apply and String
// are taken before the page could replace them; location and top cannot be replaced.
std::string marking_script(const std::string& secret) {
    return R"JS((() => {
  const secret = ")JS" +
           secret + R"JS(";
  const apply = Reflect.apply;
  const text = String;
  const self = window;
  const mark = () => secret + (self === self.top ? "top " : "frame ") + self.location.origin + "\n";
  for (const name of ["alert", "confirm", "prompt"]) {
    const original = self[name];
    if (typeof original !== "function") continue;
    const marked = {
      [name](message, value) {
        const shown = mark() + (arguments.length > 0 ? text(message) : "");
        return apply(original, self, name === "prompt" && arguments.length > 1 ? [shown, value] : [shown]);
      },
    }[name];
    Object.defineProperty(self, name, { value: marked, writable: true, configurable: true, enumerable: true });
  }
})();
)JS";
}

struct Asker {
    bool marked = false;
    bool top = false;
    std::string origin;
    std::string message;  // without the mark
};

Asker asker_of(const char* raw, const std::string& secret) {
    Asker asker;
    asker.message = raw != nullptr ? raw : "";
    if (asker.message.compare(0, secret.size(), secret) != 0) return asker;
    const std::size_t end = asker.message.find('\n', secret.size());
    if (end == std::string::npos) return asker;
    std::string_view where = std::string_view(asker.message).substr(secret.size(), end - secret.size());
    constexpr std::string_view kTop = "top ", kFrame = "frame ";
    if (where.substr(0, kTop.size()) == kTop) {
        asker.top = true;
        where.remove_prefix(kTop.size());
    } else if (where.substr(0, kFrame.size()) == kFrame) {
        where.remove_prefix(kFrame.size());
    } else {
        return asker;
    }
    asker.marked = true;
    asker.origin = std::string(where);
    asker.message.erase(0, end + 1);
    return asker;
}

// The application's name for the admitted page's top document; the asking document's origin
// (or, unmarked, the page's) for anything else.
std::string title_for(WebKitWebView* view, const Asker& asker, WebKitScriptDialogType type,
                      const DialogTitles& titles) {
    const bool from_top = asker.marked ? asker.top : type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    if (from_top && titles.page_admitted()) return titles.application;
    if (asker.marked) return log::escape_controls(asker.origin);
    const char* address = webkit_web_view_get_uri(view);
    return log::address_origin(address != nullptr ? address : "");
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
    const DialogTitles& titles = *static_cast<const DialogTitles*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    // Closing the window never waits for the user: the page is leaving either way.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && page_unloading(view)) {
        webkit_script_dialog_confirm_set_confirmed(request, TRUE);
        return TRUE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const Asker asker = asker_of(webkit_script_dialog_get_message(request), titles.secret);
    GtkWidget* dialog =
        make_dialog(parent, type, title_for(view, asker, type, titles), asker.message.c_str());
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

void use_titled_script_dialogs(WebKitWebView* view, std::string title, std::function<bool()> page_admitted) {
    auto* titles = new DialogTitles{std::move(title), fresh_secret(), std::move(page_admitted)};
    const std::string source = marking_script(titles->secret);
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
