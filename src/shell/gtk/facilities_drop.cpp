// SPDX-License-Identifier: MIT
// File drops. Left alone, the web view would open a file dropped on it as its new page; instead
// the shell takes drags of files coming from outside the page and tells the pages about them:
//   orvanta://drag-enter  { paths, position, window }   the drag came over the view
//   orvanta://drag-over   { position, window }          it moved
//   orvanta://drag-leave  { window }                    it left without a drop
//   orvanta://drag-drop   { paths, position, window }   the files were dropped
// position is in the view's logical pixels. Drags that start inside the page stay the page's.
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "shell/gtk/facilities_gtk.hpp"

namespace orvanta::shell::gtk {

using nlohmann::json;

namespace {

struct DropState {
    std::string label;
    DropEmit emit;
    bool inside = false;    // a drag of files is over the view
    bool dropping = false;  // the drop's data was asked for
    bool have_paths = false;
    std::vector<std::string> paths;
    int x = 0;
    int y = 0;
    guint pending_leave = 0;

    ~DropState() {
        if (pending_leave != 0) g_source_remove(pending_leave);
    }

    json position() const { return {{"x", x}, {"y", y}}; }
    void send(const char* event, json payload) const {
        payload["window"] = label;
        if (emit) emit(event, payload);
    }
    void reset() {
        inside = dropping = have_paths = false;
        paths.clear();
    }
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program, or from another window of ours; the page's own drags
// (text, links, images inside the view) start at the view itself.
bool carries_files(GtkWidget* view, GdkDragContext* context) {
    GtkWidget* source = gtk_drag_get_source_widget(context);
    if (source != nullptr && gtk_widget_get_toplevel(source) == gtk_widget_get_toplevel(view)) return false;
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
    }
    return false;
}

std::vector<std::string> local_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

void cancel_pending_leave(DropState& state) {
    if (state.pending_leave == 0) return;
    g_source_remove(state.pending_leave);
    state.pending_leave = 0;
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    DropState& state = *static_cast<DropState*>(data);
    if (!state.inside && !carries_files(view, context)) return FALSE;
    cancel_pending_leave(state);
    state.x = x;
    state.y = y;
    if (!state.inside) {
        // The paths come with the data; drag-enter is sent when it arrives.
        state.inside = true;
        gtk_drag_get_data(view, context, uri_list(), time);
    } else if (state.have_paths) {
        state.send(kDragOverEvent, {{"position", state.position()}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;  // the web view does not see the drag
}

gboolean send_leave(gpointer data) {
    DropState& state = *static_cast<DropState*>(data);
    state.pending_leave = 0;
    if (state.inside && !state.dropping) {
        state.reset();
        state.send(kDragLeaveEvent, json::object());
    }
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
    DropState& state = *static_cast<DropState*>(data);
    if (!state.inside) return;
    g_signal_stop_emission_by_name(view, "drag-leave");
    // GTK sends drag-leave just before drag-drop too; only a leave without a drop is reported.
    if (state.pending_leave == 0) state.pending_leave = g_idle_add(send_leave, &state);
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    DropState& state = *static_cast<DropState*>(data);
    if (!state.inside) return FALSE;
    cancel_pending_leave(state);
    state.dropping = true;
    state.x = x;
    state.y = y;
    gtk_drag_get_data(view, context, uri_list(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    DropState& state = *static_cast<DropState*>(data);
    if (!state.inside) return;  // the page's own drag
    g_signal_stop_emission_by_name(view, "drag-data-received");
    std::vector<std::string> paths = local_paths(selection);
    if (state.dropping) {
        gtk_drag_finish(context, TRUE, FALSE, time);
        state.reset();
        state.send(kDragDropEvent, {{"paths", paths}, {"position", state.position()}});
        return;
    }
    if (state.have_paths) return;
    state.paths = std::move(paths);
    state.have_paths = true;
    state.send(kDragEnterEvent, {{"paths", state.paths}, {"position", state.position()}});
}

}  // namespace

void take_file_drops(WebKitWebView* view, std::string window_label, DropEmit emit) {
    auto* state = new DropState{};
    state->label = std::move(window_label);
    state->emit = std::move(emit);
    g_object_set_data_full(G_OBJECT(view), "orvanta-file-drops", state,
                           [](gpointer data) { delete static_cast<DropState*>(data); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
}

}  // namespace orvanta::shell::gtk
