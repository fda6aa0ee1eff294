// SPDX-License-Identifier: MIT
// build_shell for GTK: the event loop is GTK's main loop on the process's main thread.
#include <gdk/gdkx.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/outside_end.hpp"

namespace orvanta::shell {

namespace {

bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

// Window managers refuse the focus to a request older than the user's last action; the request
// comes from a later start, not from an event of ours, so it carries the X server's time of now.
void present_now(GtkWindow* window) {
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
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

class GtkShell final : public Shell {
public:
    explicit GtkShell(std::shared_ptr<gtk::GtkBackend> backend)
        : backend_(backend),
          app_(std::make_unique<Application>(backend)),
          outside_end_(std::make_unique<gtk::OutsideEndWatch>(backend)) {
        backend_->set_application(app_.get());
    }
    ~GtkShell() override {
        outside_end_.reset();
        backend_->destroy_all();
        backend_->set_application(nullptr);
    }

    Application& app() override { return *app_; }

    int run() override {
        // A shell whose windows are all gone already has nothing to wait for.
        if (backend_->has_windows()) gtk_main();
        return backend_->exit_status();
    }

    void present() override {
        for (GtkWindow* window : visible_windows()) present_now(window);
    }

    Result<void> create_windows() {
        for (const WindowDefinition& definition : backend_->config().windows) {
            auto created = backend_->create_window(definition);
            if (!created) return make_error(created.error());
        }
        return {};
    }

private:
    std::shared_ptr<gtk::GtkBackend> backend_;
    std::unique_ptr<Application> app_;
    // Watched from before the set-up hook runs: from then on a server may be started.
    std::unique_ptr<gtk::OutsideEndWatch> outside_end_;
};

}  // namespace

// The running instance presents itself when the session bus carries a later start's activation.
void present_other_instance() {}

Result<std::unique_ptr<Shell>> build_shell(ShellConfig config) {
    // GTK and every handler belong to the process's main thread.
    if (!on_main_thread()) return make_error("the shell can only be built on the main thread");
    // Windows then carry the identifier as their name and class (X11 WM_CLASS, Wayland app id),
    // which is how desktops group them under the desktop entry of the same name. The program
    // name must be set before GTK starts, the class after (starting resets it).
    const std::string& id = config.identity.identifier;
    if (!id.empty()) g_set_prgname(id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    if (!id.empty()) gdk_set_program_class(id.c_str());

    auto setup = config.handlers.setup;
    auto backend = std::make_shared<gtk::GtkBackend>(std::move(config));
    if (auto started = backend->start(); !started) return make_error(started.error());
    auto shell = std::make_unique<GtkShell>(backend);

    // On failure the shell goes out of scope here and destroys every window made so far.
    if (auto created = shell->create_windows(); !created) return make_error(created.error());
    if (setup) {
        if (auto done = setup(shell->app()); !done) return make_error(done.error());
    }
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace orvanta::shell
