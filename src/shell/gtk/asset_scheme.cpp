// SPDX-License-Identifier: MIT
// Local files as page resources: the asset scheme's request handler. The caller and the asset
// key are checked on the main thread; the file is opened on a worker and streamed to WebKit by
// a stream whose reads also run on GLib's workers, so neither a large file nor a special file
// can hold up the windows.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/platform.hpp"
#include "platform/regular_file.hpp"
#include "shell/gtk/facilities_gtk.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/page_address.hpp"

// A read-only stream over an open file that ends after the number of bytes the file had when it
// was opened, however much it grows meanwhile. It is not pollable, so GLib runs its reads on a
// worker thread for WebKit's asynchronous reads.
struct OrvantaAssetStream {
    GInputStream parent;
    int fd;
    goffset remaining;
};
struct OrvantaAssetStreamClass {
    GInputStreamClass parent_class;
};
G_DEFINE_TYPE(OrvantaAssetStream, orvanta_asset_stream, G_TYPE_INPUT_STREAM)

namespace {

OrvantaAssetStream* as_asset_stream(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, orvanta_asset_stream_get_type(), OrvantaAssetStream);
}

gssize asset_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    OrvantaAssetStream* self = as_asset_stream(stream);
    if (self->remaining <= 0 || self->fd < 0) return 0;
    if (static_cast<goffset>(count) > self->remaining) count = static_cast<gsize>(self->remaining);
    for (;;) {
        const ssize_t got = ::read(self->fd, buffer, count);
        if (got >= 0) {
            // A file that became shorter simply ends early.
            self->remaining = got == 0 ? 0 : self->remaining - got;
            return got;
        }
        if (errno == EINTR) continue;
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code),
                            orvanta::platform::system_error_text(code).c_str());
        return -1;
    }
}

gboolean asset_stream_close(GInputStream* stream, GCancellable*, GError**) {
    OrvantaAssetStream* self = as_asset_stream(stream);
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
    return TRUE;
}

void asset_stream_finalize(GObject* object) {
    asset_stream_close(G_INPUT_STREAM(object), nullptr, nullptr);
    G_OBJECT_CLASS(orvanta_asset_stream_parent_class)->finalize(object);
}

}  // namespace

static void orvanta_asset_stream_class_init(OrvantaAssetStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = asset_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = asset_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = asset_stream_close;
}

static void orvanta_asset_stream_init(OrvantaAssetStream* self) {
    self->fd = -1;
    self->remaining = 0;
}

namespace orvanta::shell::gtk {

namespace {

using facilities::AssetResponse;

OpenedAsset refuse(AssetResponse refusal) {
    OpenedAsset opened;
    opened.refusal = std::move(refusal);
    return opened;
}

struct AssetServer {
    FacilityHost host;
    RemoteAccessRule rule;
};

// One request on its way: the file is opened on a worker, the answer given on the main thread.
struct AssetJob {
    WebKitURISchemeRequest* request;  // a reference of our own
    std::filesystem::path path;
    OpenedAsset opened;
};

void finish_asset(WebKitURISchemeRequest* request, const AssetResponse& answer) {
    finish_scheme_request(request, SchemeAnswer{answer.status, answer.content_type, answer.headers},
                          answer.body);
}

void open_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<AssetJob*>(data);
    job->opened = open_asset_file(job->path);
    g_task_return_boolean(task, TRUE);
}

void answer_opened(GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
    OpenedAsset& opened = job->opened;
    if (opened.fd < 0) {
        finish_asset(job->request, opened.refusal);
        return;
    }
    const auto length = static_cast<gint64>(opened.size);
    GInputStream* stream = new_asset_stream(opened);
    finish_scheme_request(
        job->request, SchemeAnswer{200, facilities::content_type_of(job->path), facilities::asset_headers()},
        stream, length);
    g_object_unref(stream);
}

// Loading a local file is a use of the bridge like any other: the page that shows in the
// requesting view must pass the access rule, judged from its committed address, and the address
// must carry this run's asset key, which only such pages were given.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const AssetServer& server = *static_cast<const AssetServer*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::optional<bridge::PageLocation> location =
        server.host.location_of_view && view != nullptr ? server.host.location_of_view(view) : std::nullopt;
    if (!location || !bridge::check_access(*location, server.rule)) {
        finish_asset(request, facilities::asset_error(403, "Forbidden: this page may not load local files"));
        return;
    }
    const ParsedAddress address = parse_address(webkit_uri_scheme_request_get_uri(request));
    if (!address.valid) {
        finish_asset(request, facilities::asset_error(404, "Not Found"));
        return;
    }
    const bool our_host = address.host == facilities::kAssetHost;
    facilities::AssetTarget target =
        facilities::asset_target(our_host ? address.path : std::string(), server.host.asset_key);
    if (!target.path) {
        finish_asset(request, target.refusal);
        return;
    }
    auto* job = new AssetJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(*target.path), {}};
    GTask* task = g_task_new(nullptr, nullptr, answer_opened, nullptr);
    g_task_set_task_data(task, job, [](gpointer data) {
        auto* done = static_cast<AssetJob*>(data);
        if (done->opened.fd >= 0) ::close(done->opened.fd);
        g_object_unref(done->request);
        delete done;
    });
    g_task_run_in_thread(task, open_on_worker);
    g_object_unref(task);
}

}  // namespace

OpenedAsset open_asset_file(const std::filesystem::path& path) {
    using Refusal = platform::OpenedRegularFile::Refusal;
    const std::string shown = platform::path_to_utf8(path);
    const platform::OpenedRegularFile file = platform::open_regular_file(path);
    switch (file.refusal) {
        case Refusal::None:
            break;
        case Refusal::Failed:
            if (file.error == ENOENT || file.error == ENOTDIR)
                return refuse(facilities::asset_error(404, "Not Found"));
            return refuse(facilities::asset_error(
                403, "Forbidden: " + shown + " cannot be read: " + platform::system_error_text(file.error)));
        case Refusal::Folder:
            return refuse(facilities::asset_error(403, "Forbidden: " + shown + " is a folder"));
        case Refusal::NotRegular:
            return refuse(facilities::asset_error(403, "Forbidden: " + shown + " is not a regular file"));
    }
    OpenedAsset opened;
    opened.fd = file.fd;
    opened.size = file.size;
    return opened;
}

GInputStream* new_asset_stream(OpenedAsset& opened) {
    auto* stream = static_cast<OrvantaAssetStream*>(g_object_new(orvanta_asset_stream_get_type(), nullptr));
    stream->fd = std::exchange(opened.fd, -1);
    stream->remaining = opened.size;
    return G_INPUT_STREAM(stream);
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

std::vector<std::string> asset_key_pages(const RemoteAccessRule& rule, const std::string& window_label) {
    std::vector<std::string> pages = {std::string(bridge::kAppOrigin) + "/*"};
    const bool window_allowed = bridge::window_under_rule(rule, window_label);
    // The rule's host under the schemes a server's page can have; WebKit's patterns leave the
    // port out, as the rule does.
    if (window_allowed && !rule.host.empty()) {
        for (const char* scheme : {"http", "https"})
            pages.push_back(std::string(scheme) + "://" + rule.host + "/*");
    }
    return pages;
}

}  // namespace orvanta::shell::gtk
