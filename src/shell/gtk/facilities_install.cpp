// SPDX-License-Identifier: MIT
// Registers the built-in facilities, serves local files under the asset scheme, and opens links
// with xdg-open.
#include <spawn.h>
#include <sys/types.h>

#include <utility>

#include "common/log.hpp"
#include "platform/platform.hpp"
#include "shell/gtk/facilities_gtk.hpp"

extern char** environ;

namespace orvanta::shell::gtk {

namespace {

struct AssetServer {
    FacilityHost host;
    RemoteAccessRule rule;
};

void finish_asset(WebKitURISchemeRequest* request, const facilities::AssetResponse& answer) {
    GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

facilities::AssetResponse refused() { return {403, "text/plain; charset=utf-8", "Forbidden", {}}; }

// Loading a local file is a use of the bridge like any other: the page that shows in the
// requesting view must pass the access rule, judged from its committed address.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const AssetServer& server = *static_cast<const AssetServer*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::optional<bridge::PageLocation> location =
        server.host.location_of_view && view != nullptr ? server.host.location_of_view(view) : std::nullopt;
    if (!location || !bridge::check_access(*location, server.rule)) {
        finish_asset(request, refused());
        return;
    }
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (uri == nullptr) {
        finish_asset(request, facilities::serve_asset(""));
        return;
    }
    const char* host = g_uri_get_host(uri);
    const bool our_host = host != nullptr && facilities::kAssetHost == host;
    const std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    finish_asset(request, facilities::serve_asset(our_host ? path : std::string()));
}

void register_asset_scheme(WebKitWebContext* context, FacilityHost host, RemoteAccessRule rule) {
    const std::string scheme(facilities::kAssetScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request,
                                           new AssetServer{std::move(host), std::move(rule)},
                                           [](gpointer data) { delete static_cast<AssetServer*>(data); });
    // Secure, so https pages can show local files without mixed-content blocking. Not local:
    // pages over http could then no longer load from it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace

Result<void> open_with_default_handler(const std::string& link) {
    // argv, no shell: the link is one argument whatever characters it holds.
    std::string program = "xdg-open";
    std::string argument = link;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (failed != 0) return make_error("cannot start xdg-open: " + platform::system_error_text(failed));
    // Not waited for; GLib reaps it whenever it ends so no zombie is left behind.
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return {};
}

void install_facilities(bridge::Dispatcher& dispatcher, WebKitWebContext* context, const ShellConfig& config,
                        FacilityHost host) {
    facilities::FacilityTables tables;
    tables["app"] = facilities::app_info_operations(config.identity);
    tables["fs"] = facilities::file_system_operations(config.security.file_scope);
    tables["shell"] = facilities::link_operations(config.security.link_pattern, open_with_default_handler);
    tables["notification"] = facilities::notification_operations();
    tables["window"] = window_query_operations(host.window_of);
    tables["dialog"] = dialog_operations(host.window_of);
    facilities::install(dispatcher, std::move(tables));
    register_asset_scheme(context, std::move(host), config.security.remote_access);
}

}  // namespace orvanta::shell::gtk
