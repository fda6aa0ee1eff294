// SPDX-License-Identifier: MIT
// The GTK main loop on the process's main thread: the wake-up of the core's task queue, running
// and ending the loop, bringing windows forward, and build_shell.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/outside_end.hpp"

namespace orvanta::shell {

namespace gtk {

namespace {

bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

// One GSource at default priority per wake-up, holding the queue: strict order whatever thread
// posts, and a post made on the main thread never runs inside the caller (g_main_context_invoke
// would run it at once there, re-entering the handler that posted).
bool wake_main_loop(const std::shared_ptr<core::TaskQueue>& queue) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            // Tasks left after a batch: the same source runs again on the loop's next turn.
            return (*static_cast<std::shared_ptr<core::TaskQueue>*>(data))->drain() ? G_SOURCE_CONTINUE
                                                                                    : G_SOURCE_REMOVE;
        },
        new std::shared_ptr<core::TaskQueue>(queue),
        [](gpointer data) { delete static_cast<std::shared_ptr<core::TaskQueue>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

// X11 window managers refuse the focus to a request older than the user's last action; the
// request comes from a later start, not from an event of ours, so it carries the X server's time
// of now. A Wayland compositor hands the focus over only with an activation token: the later
// start's, given to GDK for the next present (which asks the compositor for one of its own
// without it); a compositor that does not give the focus marks the window as asking for it.
void present_now(GtkWindow* window, const std::string& activation_token) {
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
    if (native != nullptr && GDK_IS_WAYLAND_WINDOW(native) && !activation_token.empty()) {
        gdk_wayland_display_set_startup_notification_id(gdk_window_get_display(native),
                                                        activation_token.c_str());
    }
    gtk_window_present_with_time(window, time);
}

// The visible top-level windows on screen (not menus, tooltips or the engine's offscreen ones),
// those that belong to another window (dialogs) last, so that they end up in front of it.
std::vector<GtkWindow*> visible_windows() {
    std::vector<GtkWindow*> owners;
    std::vector<GtkWindow*> owned;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || GTK_IS_OFFSCREEN_WINDOW(window))
            continue;
        (gtk_window_get_transient_for(window) != nullptr ? owned : owners).push_back(window);
    }
    g_list_free(toplevels);
    owners.insert(owners.end(), owned.begin(), owned.end());
    return owners;
}

}  // namespace

int GtkBackend::run_loop_impl() {
    gtk_main();
    return 0;
}

void GtkBackend::quit_loop_impl() {
    if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::present_impl(const std::string& activation_token) {
    // A token is good for one activation: the last window presented, the one in front, takes it.
    const std::vector<GtkWindow*> windows = visible_windows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        present_now(windows[i], i + 1 == windows.size() ? activation_token : std::string());
    }
}

std::unique_ptr<core::OutsideEndWatch> GtkBackend::watch_ends_from_outside_impl() {
    return std::make_unique<SignalAndDisplayWatch>(weak_self<GtkBackend>());
}

}  // namespace gtk

// The running instance presents itself when the session bus carries a later start's activation.
void present_other_instance() {}

Result<std::unique_ptr<Shell>> build_shell(ShellConfig config) {
    // GTK and every handler belong to the process's main thread.
    if (!gtk::on_main_thread()) return make_error("the shell can only be built on the main thread");
    // Windows then carry the identifier as their name and class (X11 WM_CLASS, Wayland app id),
    // which is how desktops group them under the desktop entry of the same name. The program
    // name must be set before GTK starts, the class after (starting resets it).
    const std::string& id = config.identity.identifier;
    if (!id.empty()) g_set_prgname(id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    if (!id.empty()) gdk_set_program_class(id.c_str());

    auto backend = std::make_shared<gtk::GtkBackend>(std::move(config));
    if (auto started = backend->start(); !started) return make_error(started.error());
    backend->task_queue()->set_wake(gtk::wake_main_loop);
    return core::assemble_shell(std::move(backend));
}

}  // namespace orvanta::shell
