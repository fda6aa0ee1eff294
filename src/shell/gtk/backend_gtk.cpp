// SPDX-License-Identifier: MIT
// The GTK backend's start: the web engine with the first page
// asked for (its context, the app's scheme, the facilities, downloads), and the compiled-in pages
// served under that scheme.
#include "shell/gtk/backend_gtk.hpp"

#include <utility>

#include "shell/gtk/downloads.hpp"
#include "shell/gtk/facilities_gtk.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/gtk/scheme_response.hpp"

namespace orvanta::shell::gtk {

namespace {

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

}  // namespace

GtkBackend::GtkBackend(ShellConfig config) : BackendOf(std::move(config)) {}

GtkBackend::~GtkBackend() { destroy_all(); }

Result<void> GtkBackend::start() {
    auto asset_key = facilities::make_asset_key();
    if (!asset_key) return make_error("cannot draw the asset key: " + asset_key.error());
    asset_key_ = std::move(asset_key).value();
    return {};
}

void GtkBackend::start_engine() {
    if (context_) return;
    context_.reset(create_web_context(config().data_folder));
    tune_engine_for_one_application(context_.get());
    const std::string scheme(bridge::kAppScheme);
    webkit_web_context_register_uri_scheme(
        context_.get(), scheme.c_str(), on_app_scheme, new std::weak_ptr<GtkBackend>(weak_self<GtkBackend>()),
        [](gpointer data) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); });
    // Secure, so the pages are a secure context; CORS-enabled, so they can fetch their own
    // resources. Not local: pages over http could then no longer use it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    std::weak_ptr<GtkBackend> weak = weak_self<GtkBackend>();
    FacilityHost host;
    host.asset_key = asset_key_;
    host.window_by_label = [weak](const std::string& label) -> GtkWindow* {
        auto backend = weak.lock();
        auto ref = backend ? backend->find_window(label) : nullptr;
        GtkWindowRecord* window = ref ? backend->find(ref->id) : nullptr;
        return window != nullptr ? window->toplevel : nullptr;
    };
    host.location_of_view = [weak](WebKitWebView* view) -> std::optional<bridge::PageLocation> {
        auto backend = weak.lock();
        if (!backend) return std::nullopt;
        for (const GtkWindowRecord& window : backend->records()) {
            if (window.view == view) return backend->location_of(window);
        }
        return std::nullopt;
    };
    DownloadHost downloads{host.location_of_view, config().security.remote_access};
    install_facilities(dispatcher(), context_.get(), config(), std::move(host));
    // File work may leave the main thread; windows, dialogs and events stay on it.
    dispatcher().run_off_main_thread(config().handlers.command_off_main_thread, {"fs"});
    handle_downloads(context_.get(), std::move(downloads));
}

void GtkBackend::serve(WebKitURISchemeRequest* request) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    finish_with(request, serve_page(raw_path != nullptr ? raw_path : ""));
}

}  // namespace orvanta::shell::gtk
