// SPDX-License-Identifier: MIT
// Questions over a window: a GtkDialog transient for it and modal, answered through a callback.
// It runs in the application's own loop, not in one of its own (gtk_dialog_run): the tasks that
// worker threads post keep being carried out while the user reads.
#include <memory>
#include <utility>

#include "shell/gtk/backend_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

struct Asked {
    QuestionAnswer answered;
    std::weak_ptr<GtkBackend> backend;
    detail::WindowId window = 0;
};

// The window under the question takes no input while it shows; it is left sensitive to its
// close request, which a modal grab would swallow (see ask).
void set_window_input(const Asked& asked, bool enabled) {
    auto backend = asked.backend.lock();
    if (GtkWidget* content = backend ? backend->content_of(asked.window) : nullptr) {
        gtk_widget_set_sensitive(content, enabled ? TRUE : FALSE);
    }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* asked = static_cast<Asked*>(data);
    if (response < 0) return;  // not a button: the question needs an answer and stays
    QuestionAnswer answered = std::move(asked->answered);
    asked->answered = nullptr;
    set_window_input(*asked, true);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (answered) answered(static_cast<std::size_t>(response));
}

// Escape and the window manager's close ask the dialog to go; it stays until a button is chosen.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// Gone without an answer: its window went away (destroyed with its parent) or the shell ended.
void on_destroy(GtkWidget*, gpointer data) {
    auto* asked = static_cast<Asked*>(data);
    QuestionAnswer answered = std::move(asked->answered);
    asked->answered = nullptr;
    if (answered) answered(std::nullopt);
}

GtkWidget* text_label(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    // Selectable, so the user can copy the text to report it.
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    g_object_set(label, "margin", 18, nullptr);
    return label;
}

// The buttons, labelled exactly as given (no mnemonics), answering with their index.
void add_buttons(GtkDialog* dialog, const Question& question) {
    GtkWidget* default_button = nullptr;
    for (std::size_t index = 0; index < question.buttons.size(); ++index) {
        GtkWidget* button = gtk_button_new_with_label(question.buttons[index].c_str());
        gtk_widget_set_can_default(button, TRUE);  // what gtk_dialog_add_button would set
        gtk_dialog_add_action_widget(dialog, button, static_cast<gint>(index));
        gtk_widget_show(button);
        if (index == question.default_button) default_button = button;
    }
    if (default_button != nullptr) {
        gtk_dialog_set_default_response(dialog, static_cast<gint>(question.default_button));
        // The selectable text would otherwise take the first focus, and Return would not answer.
        gtk_widget_grab_focus(default_button);
    }
}

}  // namespace

void GtkBackend::ask_impl(GtkWindowRecord& record, const Question& question, QuestionAnswer answered) {
    GtkWindowRecord* window = &record;
    const detail::WindowId id = window->ref->id;
    GtkWidget* widget = gtk_dialog_new();
    GtkDialog* dialog = GTK_DIALOG(widget);
    gtk_window_set_title(GTK_WINDOW(widget), question.title.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(widget), window->toplevel);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_resizable(GTK_WINDOW(widget), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(widget), FALSE);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    // A group of its own: GTK drops the close request of every window in the group of a modal
    // grab, and the window under the question must stay closable.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(widget));
    g_object_unref(group);  // the dialog keeps it

    GtkWidget* label = text_label(question.text);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(dialog)), label, TRUE, TRUE, 0);
    gtk_widget_show(label);
    add_buttons(dialog, question);

    auto* asked = new Asked{std::move(answered), weak_self<GtkBackend>(), id};
    g_signal_connect(widget, "response", G_CALLBACK(on_response), asked);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect_data(
        widget, "destroy", G_CALLBACK(on_destroy), asked,
        [](gpointer data, GClosure*) { delete static_cast<Asked*>(data); }, static_cast<GConnectFlags>(0));
    set_window_input(*asked, false);
    gtk_widget_show(widget);
}

}  // namespace orvanta::shell::gtk
