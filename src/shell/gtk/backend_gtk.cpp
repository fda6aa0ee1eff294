// SPDX-License-Identifier: MIT
#include "shell/gtk/backend_gtk.hpp"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "shell/bridge/page_policy.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/facilities_gtk.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/gtk/web_process_recovery.hpp"

namespace orvanta::shell::gtk {

using detail::WindowId;
using detail::WindowRef;
using detail::WindowRequest;

// ---- Posting to the main thread -------------------------------------------------------------

void TaskQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &TaskQueue::drain, new std::shared_ptr<TaskQueue>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<TaskQueue>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

gboolean TaskQueue::drain(gpointer data) {
    TaskQueue& self = **static_cast<std::shared_ptr<TaskQueue>*>(data);
    // A bounded batch per turn, so a flood from a worker thread cannot starve input and drawing.
    for (int i = 0; i < 64; ++i) {
        std::function<void()> task;
        {
            std::lock_guard lock(self.mutex_);
            if (self.tasks_.empty()) {
                self.scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(self.tasks_.front());
            self.tasks_.pop_front();
        }
        task();
    }
    return G_SOURCE_CONTINUE;
}

// ---- Signal handlers ------------------------------------------------------------------------

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->close_requested(window);
    return TRUE;  // close_requested destroys the window once its page has unloaded
}

void on_destroy(GtkWidget*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->window_destroyed(window);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    const bool resized = event->width != window.width || event->height != window.height;
    const bool moved = event->x != window.x || event->y != window.y;
    window.width = event->width;
    window.height = event->height;
    window.x = event->x;
    window.y = event->y;
    if (resized) window.backend->report(window, WindowEventKind::Resized);
    if (moved) window.backend->report(window, WindowEventKind::Moved);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->report(window, WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->report(window, WindowEventKind::Unfocused);
    return FALSE;
}

// Clears the window to full transparency before the web view paints over it.
gboolean on_draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

std::string origin_of(const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return {};
    const char* host = g_uri_get_host(uri);
    std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + (host ? host : "") + ":" +
                         std::to_string(g_uri_get_port(uri));
    g_uri_unref(uri);
    return origin;
}

// The first draw of a shown window's view after its first page has loaded: the page's own first
// frame is on its way to the screen.
gboolean on_first_draw_after_load(GtkWidget*, cairo_t*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->first_page_painted(window);
    return FALSE;
}

// The first frame of a shown window has been drawn: its page may load now.
gboolean on_first_frame(GtkWidget*, cairo_t*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->first_frame_drawn(window);
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        window.backend->first_page_committed(window);  // also a first load that failed before its commit
        if (window.awaiting_first_paint && window.first_paint_handler == 0) {
            window.first_paint_handler =
                g_signal_connect_after(view, "draw", G_CALLBACK(on_first_draw_after_load), &window);
        }
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    window.committed_address = uri ? uri : "";
    window.backend->document_committed(window);
    window.backend->first_page_committed(window);
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    Window& window = *static_cast<Window*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return;
    // A new address of the same origin cannot change the access decision (history.pushState,
    // fragments). Any other change waits for its commit: until then the old document runs.
    const std::string address = uri;
    if (!window.committed_address.empty() && origin_of(address) == origin_of(window.committed_address)) {
        window.committed_address = address;
    }
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    Window& window = *static_cast<Window*>(data);
    window.backend->receive_bridge_message(window, message, reply);
    return TRUE;
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    if (auto backend = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock()) {
        backend->serve(request);
        return;
    }
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the shell has ended");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with(WebKitURISchemeRequest* request, const bridge::ServedPage& page) {
    SchemeAnswer answer{page.status, page.content_type, {{"Cache-Control", "no-store"}}};
    if (!page.content_security_policy.empty())
        answer.headers["Content-Security-Policy"] = page.content_security_policy;
    finish_scheme_request(request, answer, page.body);
}

GdkPixbuf* make_icon(const ShellConfig& config) {
    const auto expected =
        static_cast<std::size_t>(config.icon_width) * static_cast<std::size_t>(config.icon_height) * 4;
    if (config.icon_width <= 0 || config.icon_height <= 0 || config.icon_rgba.size() != expected)
        return nullptr;
    GBytes* bytes = g_bytes_new(config.icon_rgba.data(), config.icon_rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, config.icon_width,
                                                  config.icon_height, config.icon_width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// Title, size, frame, stacking and placement as the definition asks; the window stays hidden.
void apply_definition(GtkWindow* window, const WindowDefinition& definition, const ShellConfig& config) {
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(definition.width)),
                                static_cast<int>(std::lround(definition.height)));
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_decorated(window, definition.decorations);
    // No splash-screen type hint for a frameless window: window managers would keep it out of the
    // taskbar and some would never focus it, so a user could neither switch to it nor close it
    // from the keyboard. It stays a normal window, listed and focused when shown.
    gtk_window_set_keep_above(window, definition.always_on_top);
    if (definition.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = make_icon(config)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
}

// An alpha visual only shows through when a compositing manager runs; without one the
// transparent parts would be black, so the window stays opaque instead. True when transparent.
bool make_transparent(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual == nullptr || !gdk_screen_is_composited(screen)) return false;
    gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw_transparent), nullptr);
    return true;
}

// The page script, in one of two forms chosen by WebKit from the document's address before any
// of its scripts run: with this run's asset key for the pages under the access rule, without it
// (asset addresses then answer 403) for every other page.
void add_page_scripts(WebKitUserContentManager* content, const RemoteAccessRule& rule,
                      const std::string& label, const std::string& asset_key) {
    const std::vector<std::string> keyed = asset_key_pages(rule, label);
    std::vector<const gchar*> patterns;
    for (const std::string& pattern : keyed) patterns.push_back(pattern.c_str());
    patterns.push_back(nullptr);
    const std::string with_key = bridge::page_script_with_asset_key(asset_key);
    const std::string without_key(bridge::page_script());
    WebKitUserScript* allowed =
        webkit_user_script_new(with_key.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, patterns.data(), nullptr);
    WebKitUserScript* others =
        webkit_user_script_new(without_key.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, patterns.data());
    webkit_user_content_manager_add_script(content, allowed);
    webkit_user_content_manager_add_script(content, others);
    webkit_user_script_unref(allowed);
    webkit_user_script_unref(others);
}

const char* editing_command_of(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::Cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    }
    return WEBKIT_EDITING_COMMAND_SELECT_ALL;
}

}  // namespace

// ---- The backend ----------------------------------------------------------------------------

GtkBackend::GtkBackend(ShellConfig config)
    : config_(std::move(config)),
      dispatcher_(config_.security.remote_access, config_.handlers.page_command,
                  [this](const std::string& event, const nlohmann::json& payload) {
                      page_signals()->raise(event);
                      emit_json(event, payload);
                  }),
      calls_(std::make_unique<bridge::CallQueue>(
          [tasks = tasks_](std::function<void()> task) { tasks->post(std::move(task)); })) {}

GtkBackend::~GtkBackend() { destroy_all(); }

Result<void> GtkBackend::start() {
    auto asset_key = facilities::make_asset_key();
    if (!asset_key) return make_error("cannot draw the asset key: " + asset_key.error());
    asset_key_ = std::move(asset_key).value();
    return {};
}

void GtkBackend::start_engine() {
    if (context_) return;
    context_.reset(create_web_context(config_.data_folder));
    tune_engine_for_one_application(context_.get());
    const std::string scheme(bridge::kAppScheme);
    webkit_web_context_register_uri_scheme(
        context_.get(), scheme.c_str(), on_app_scheme, new std::weak_ptr<GtkBackend>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); });
    // Secure, so the pages are a secure context; CORS-enabled, so they can fetch their own
    // resources. Not local: pages over http could then no longer use it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    std::weak_ptr<GtkBackend> weak = weak_from_this();
    FacilityHost host;
    host.asset_key = asset_key_;
    host.window_of = [weak](const std::string& label) -> GtkWindow* {
        auto backend = weak.lock();
        auto ref = backend ? backend->find_window(label) : nullptr;
        Window* window = ref ? backend->find(ref->id) : nullptr;
        return window != nullptr ? window->window : nullptr;
    };
    host.location_of_view = [weak](WebKitWebView* view) -> std::optional<bridge::PageLocation> {
        auto backend = weak.lock();
        if (!backend) return std::nullopt;
        for (const auto& [id, window] : backend->windows_) {
            if (window->view == view) return backend->location_of(*window);
        }
        return std::nullopt;
    };
    DownloadHost downloads{host.location_of_view, config_.security.remote_access};
    install_facilities(dispatcher_, context_.get(), config_, std::move(host));
    // File work may leave the main thread; windows, dialogs and events stay on it.
    dispatcher_.run_off_main_thread(config_.handlers.command_off_main_thread, {"fs"});
    handle_downloads(context_.get(), std::move(downloads));
}

void GtkBackend::destroy_all() {
    tearing_down_ = true;
    std::vector<GtkWindow*> doomed;
    for (auto& [id, window] : windows_) doomed.push_back(window->window);
    for (GtkWindow* window : doomed) gtk_widget_destroy(GTK_WIDGET(window));
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkBackend::run_end_handler() {
    if (ended_from_outside_) return;
    ended_from_outside_ = true;
    if (config_.handlers.end_requested && app_ != nullptr) config_.handlers.end_requested(*app_);
}

void GtkBackend::end_from_outside(int exit_status) {
    if (ended_from_outside_) return;
    exit_status_ = exit_status;
    run_end_handler();
    destroy_all();
    if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::post(std::function<void()> task) { tasks_->post(std::move(task)); }

Window* GtkBackend::find(WindowId id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

std::shared_ptr<const WindowRef> GtkBackend::find_window(const std::string& label) const {
    for (const auto& [id, window] : windows_) {
        if (window->ref->label == label) return window->ref;
    }
    return nullptr;
}

Result<std::shared_ptr<const WindowRef>> GtkBackend::create_window(const WindowDefinition& definition) {
    if (definition.label.empty()) return make_error("a window needs a label");
    if (find_window(definition.label)) {
        return make_error("a window labelled \"" + definition.label + "\" already exists");
    }
    auto window = std::make_unique<Window>();
    window->backend = this;
    auto ref = std::make_shared<WindowRef>();
    ref->label = definition.label;
    ref->id = next_id_++;
    ref->backend = weak_from_this();
    window->ref = ref;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return make_error("cannot create the window \"" + definition.label + "\"");
    window->window = GTK_WINDOW(widget);
    apply_definition(window->window, definition, config_);
    const bool transparent = definition.transparent && make_transparent(widget);
    paint_background_natively(window->window, definition.background);

    window->clear_view = transparent || !definition.background.stops.empty();
    window->composited = definition.composited;
    Window& created = *window;
    windows_.emplace(ref->id, std::move(window));
    build_window_frame(created, definition);
    give_keys_to_focus_first(created.window);

    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &created);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &created);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), &created);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), &created);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), &created);

    const std::string address = bridge::page_address(definition.page);
    created.deferred_address = address;
    if (definition.visible) {
        // Its page loads once its first frame is drawn: starting a web process (and the engine's
        // graphics set-up with the first one) takes a while, and the window can be on screen,
        // in its own background, meanwhile.
        created.awaiting_first_paint = true;
        created.first_frame_handler =
            g_signal_connect_after(widget, "draw", G_CALLBACK(on_first_frame), &created);
        gtk_widget_show(widget);
    }
    schedule_deferred_loads();
    return std::shared_ptr<const WindowRef>(ref);
}

// ---- First pages ----------------------------------------------------------------------------

// Hidden windows' first pages: checked once the loop runs (the windows the set-up hook opens
// exist by then) and whenever a shown window has painted its first page or gone.
void GtkBackend::schedule_deferred_loads() {
    if (deferred_check_posted_ || tearing_down_) return;
    deferred_check_posted_ = true;
    post([weak = weak_from_this()] {
        auto backend = weak.lock();
        if (!backend) return;
        backend->deferred_check_posted_ = false;
        backend->load_deferred_pages_once_painted();
    });
}

void GtkBackend::load_deferred_pages_once_painted() {
    // A page that never paints (a server that never answers) holds them back a few seconds at most.
    constexpr guint kLongestWaitMs = 3000;
    for (const auto& [id, window] : windows_) {
        if (!window->awaiting_first_paint) continue;
        if (!deferred_deadline_armed_) {
            deferred_deadline_armed_ = true;
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, kLongestWaitMs,
                [](gpointer data) -> gboolean {
                    if (auto backend = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock()) {
                        backend->deferred_deadline_armed_ = false;
                        backend->load_deferred_pages();
                    }
                    return G_SOURCE_REMOVE;
                },
                new std::weak_ptr<GtkBackend>(weak_from_this()),
                [](gpointer data) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); });
        }
        return;
    }
    load_deferred_pages();
}

void GtkBackend::load_deferred_pages() {
    for (const auto& [id, window] : windows_) load_deferred_page(*window);
}

void GtkBackend::load_deferred_page(Window& window) {
    // A closing window's page is being unloaded; it needs no other.
    if (window.deferred_address.empty() || window.closing) return;
    ensure_view(window);
    const std::string address = std::move(window.deferred_address);
    window.deferred_address.clear();
    webkit_web_view_load_uri(window.view, address.c_str());
}

void GtkBackend::first_frame_drawn(Window& window) {
    g_signal_handler_disconnect(window.window, window.first_frame_handler);
    window.first_frame_handler = 0;
    // After the frame: the load is no part of the drawing, and the frame goes out first.
    post([weak = weak_from_this(), id = window.ref->id] {
        auto backend = weak.lock();
        if (Window* still = backend ? backend->find(id) : nullptr) {
            if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
            backend->load_deferred_page(*still);
        }
    });
}

void GtkBackend::first_page_committed(Window& window) {
    if (window.first_page_committed) return;
    window.first_page_committed = true;
    const std::vector<std::string> scripts = std::move(window.held_scripts);
    window.held_scripts.clear();
    for (const std::string& script : scripts) {
        webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void GtkBackend::first_page_painted(Window& window) {
    if (window.first_paint_handler != 0) {
        g_signal_handler_disconnect(window.view, window.first_paint_handler);
        window.first_paint_handler = 0;
    }
    window.awaiting_first_paint = false;
    schedule_deferred_loads();
}

void GtkBackend::build_window_frame(Window& window, const WindowDefinition& definition) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, accelerators);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window.window), box);
    window.box = GTK_BOX(box);

    if (definition.menu == WindowMenu::Application && !config_.application_menu.menus.empty()) {
        std::weak_ptr<GtkBackend> weak = weak_from_this();
        const WindowId id = window.ref->id;
        MenuCallbacks callbacks;
        callbacks.on_item = [weak, id](const std::string& item) {
            auto backend = weak.lock();
            if (Window* target = backend ? backend->find(id) : nullptr) backend->menu_item(*target, item);
        };
        callbacks.on_predefined = [weak, id](PredefinedItem item) {
            auto backend = weak.lock();
            Window* target = backend ? backend->find(id) : nullptr;
            if (target != nullptr && target->view != nullptr) {
                webkit_web_view_execute_editing_command(target->view, editing_command_of(item));
            }
        };
        GtkWidget* bar = create_menu_bar(config_.application_menu, accelerators, std::move(callbacks));
        if (bar != nullptr) gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    }
    g_object_unref(accelerators);
    gtk_widget_show_all(box);
}

void GtkBackend::ensure_view(Window& window) {
    if (window.view != nullptr) return;
    start_engine();
    window.view = create_view(window);
    if (!window.composited) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window.view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (window.clear_view) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(window.view, &clear);
    }
    gtk_box_pack_start(window.box, GTK_WIDGET(window.view), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(window.view));
    gtk_widget_grab_focus(GTK_WIDGET(window.view));
    // A hidden toplevel is never allocated: laid out now, its page gets the window's viewport.
    if (!gtk_widget_get_visible(GTK_WIDGET(window.window))) lay_out_while_hidden(window.window);
}

WebKitWebView* GtkBackend::create_view(Window& window) {
    // One content manager per view: the message signal does not say which view sent it.
    window.content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = window.content.get();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge::kMessageHandler,
                                                                           bridge::kScriptWorld);
    g_signal_connect(content, "script-message-with-reply-received::orvanta", G_CALLBACK(on_bridge_message),
                     &window);

    add_page_scripts(content, config_.security.remote_access, window.ref->label, asset_key_);
    const std::string relay_source(bridge::relay_script());
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), &window);
    recover_web_process_ends(window, view);
    refuse_frame_downloads(view);
    keep_navigation_in_application(view, config_.security);
    trim_context_menu(view);
    use_titled_script_dialogs(view, config_.identity.name, [weak = weak_from_this(), &window] {
        auto backend = weak.lock();
        return backend &&
               bridge::check_access(backend->location_of(window), backend->config_.security.remote_access);
    });
    take_file_drops(view, window.ref->label,
                    [weak = weak_from_this()](const std::string& event, const nlohmann::json& payload) {
                        if (auto backend = weak.lock()) backend->emit_json(event, payload);
                    });
    return view;
}

void GtkBackend::report(const Window& window, WindowEventKind kind) {
    if (tearing_down_ || !config_.handlers.window_event || app_ == nullptr) return;
    config_.handlers.window_event(WindowEvent{WindowHandle(window.ref), kind, *app_});
}

void GtkBackend::close_requested(Window& window) {
    // The page hears that it is closing before anything else happens, as it would in a browser;
    // a second request meanwhile is the same close.
    if (window.closing) return;
    window.closing = true;
    // The window leaves the screen at once: the user asked for it to go, and neither the page's
    // unload nor the stop sequence that follows should keep a frozen window in sight.
    gtk_widget_hide(GTK_WIDGET(window.window));
    if (window.view == nullptr) {  // no page was ever asked for: there is nothing to unload
        close_unloaded(window);
        return;
    }
    std::weak_ptr<GtkBackend> weak = weak_from_this();
    unload_page(window.view, [weak, id = window.ref->id] {
        auto backend = weak.lock();
        if (Window* still = backend ? backend->find(id) : nullptr) backend->close_unloaded(*still);
    });
}

void GtkBackend::close_unloaded(Window& window) {
    const WindowId id = window.ref->id;
    report(window, WindowEventKind::CloseRequested);
    // The handler may have let the window go (a nested loop, a dialog); `window` may be gone, so
    // look it up again by its id.
    if (Window* still = find(id)) gtk_widget_destroy(GTK_WIDGET(still->window));
}

void GtkBackend::window_destroyed(Window& window) {
    auto found = windows_.find(window.ref->id);
    if (found == windows_.end()) return;
    std::unique_ptr<Window> gone = std::move(found->second);
    windows_.erase(found);
    // The view and its content manager may still emit while GTK tears the widgets down.
    if (gone->view != nullptr) {  // a window whose page was never asked for has neither
        g_signal_handlers_disconnect_by_data(gone->view, gone.get());
        g_signal_handlers_disconnect_by_data(gone->content.get(), gone.get());
    }
    g_signal_handlers_disconnect_by_data(gone->window, gone.get());
    report(*gone, WindowEventKind::Destroyed);
    if (gone->awaiting_first_paint) schedule_deferred_loads();
    if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::menu_item(const Window& window, const std::string& id) {
    if (config_.handlers.menu_command) config_.handlers.menu_command(MenuEvent{WindowHandle(window.ref), id});
}

void GtkBackend::eval(WindowId id, const std::string& script) {
    Window* window = find(id);
    if (window == nullptr) return;
    if (!window->first_page_committed) {
        load_deferred_page(*window);
        window->held_scripts.push_back(script);
        return;
    }
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkBackend::emit(const std::string& event, const std::string& payload) { emit_json(event, payload); }

void GtkBackend::emit_json(const std::string& event, const nlohmann::json& payload) {
    for (const auto& [id, window] : windows_) {
        // Pages outside the access rule may not listen, so they are not sent anything either.
        if (window->view == nullptr ||
            !bridge::check_access(location_of(*window), config_.security.remote_access))
            continue;
        // Named for the document judged now: should another have replaced it by the time the
        // script runs, its relay drops the event.
        const std::string script = bridge::event_delivery_script(event, payload, window->document_value);
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                            bridge::kScriptWorld, nullptr, nullptr, nullptr, nullptr);
    }
}

void GtkBackend::request(WindowId id, WindowRequest request) {
    Window* window = find(id);
    if (window == nullptr) return;
    GtkWidget* widget = GTK_WIDGET(window->window);
    // A window about to be seen needs its page now.
    if (request == WindowRequest::Show || request == WindowRequest::Focus) load_deferred_page(*window);
    switch (request) {
        case WindowRequest::Show:
            gtk_widget_show(widget);
            break;
        case WindowRequest::Hide:
            gtk_widget_hide(widget);
            break;
        case WindowRequest::Focus:
            gtk_window_present(window->window);
            break;
        case WindowRequest::Close:
            close_requested(*window);
            break;
        case WindowRequest::Minimize:
            gtk_window_iconify(window->window);
            break;
        case WindowRequest::Maximize:
            gtk_window_maximize(window->window);
            break;
    }
}

bridge::PageLocation GtkBackend::location_of(const Window& window) const {
    bridge::PageLocation location;
    location.window_label = window.ref->label;
    location.address = window.committed_address;
    if (GUri* uri = g_uri_parse(location.address.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        location.scheme = g_uri_get_scheme(uri);
        if (const char* host = g_uri_get_host(uri)) location.host = host;
        g_uri_unref(uri);
    }
    return location;
}

CommandResult GtkBackend::bridge_request(const Window& window, std::string_view request) {
    return dispatcher_.handle(request, location_of(window));
}

void GtkBackend::serve(WebKitURISchemeRequest* request) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string path = raw_path != nullptr && raw_path[0] != '\0' ? raw_path : "/";
    std::optional<CompiledPage> page = config_.pages ? config_.pages(path) : std::nullopt;
    if (!page) {
        finish_with(request, bridge::page_not_found(path));
        return;
    }
    std::string nonce;
    if (page->body.find(kStyleNoncePlaceholder) != std::string::npos) {
        auto made = bridge::make_style_nonce();
        if (!made) {
            // Serving the page with its placeholder would leave its style without a valid nonce.
            log::err("[Security] no random nonce for " + path + ": " + made.error());
            bridge::ServedPage failed;
            failed.status = 500;
            failed.content_type = "text/plain; charset=utf-8";
            failed.body = "No random source for " + path + "\n";
            finish_with(request, failed);
            return;
        }
        nonce = std::move(made.value());
    }
    finish_with(request, bridge::serve_compiled_page(*page, config_.security, nonce));
}

}  // namespace orvanta::shell::gtk
