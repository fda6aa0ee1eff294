// SPDX-License-Identifier: MIT
// The built-in facilities that need GTK and WebKitGTK: window queries, file dialogs, links
// through xdg-open, local files served under the asset scheme, and file drops taken from the
// web view and reported to pages as events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/bridge.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::gtk {

// What the facilities ask of the backend. Main thread only.
struct FacilityHost {
    // The toplevel of the window with that label; nullptr when there is none (any more).
    std::function<GtkWindow*(const std::string& label)> window_by_label;
    // The location of the page a web view shows; nullopt for a view the backend does not know.
    std::function<std::optional<bridge::PageLocation>(WebKitWebView* view)> location_of_view;
    // This run's asset key (facilities::make_asset_key); asset addresses without it answer 403.
    std::string asset_key;
};

// Registers every built-in facility with the dispatcher and the asset scheme with the context.
void install_facilities(bridge::Dispatcher& dispatcher, WebKitWebContext* context, const ShellConfig& config,
                        FacilityHost host);

// "window": the queries about the calling page's own window.
facilities::OperationTable window_query_operations(std::function<GtkWindow*(const std::string&)> window_by_label);
// "dialog": the native open and save dialogs, modal to the calling page's window.
facilities::OperationTable dialog_operations(std::function<GtkWindow*(const std::string&)> window_by_label);

// ---- Local files as page resources (asset_scheme.cpp) ---------------------------------------------

// Registers the asset scheme: files are served only to views whose page passes `rule`, only at
// addresses that carry host.asset_key, opened on a worker and streamed (see docs/bridge.md).
void register_asset_scheme(WebKitWebContext* context, FacilityHost host, RemoteAccessRule rule);

// A file opened for the asset scheme, or the answer that refuses it (fd < 0).
struct OpenedAsset {
    int fd = -1;
    std::int64_t size = 0;  // at the time it was opened; never more is sent
    facilities::AssetResponse refusal;
};
// Opens a regular file without blocking, whatever is at the path: 404 when it is missing, 403
// with the reason for a folder, a special file (named pipe, device, socket) or a file that
// cannot be read. Safe from any thread; may take as long as the file system does.
OpenedAsset open_asset_file(const std::filesystem::path& path);
// A stream that reads the opened file (and takes its descriptor) up to its size at open time.
GInputStream* new_asset_stream(OpenedAsset& opened);

// The pages (WebKit user-script patterns) whose top documents get the page script with the
// asset key in a window labelled `window_label`: the compiled-in pages, and the rule's host over
// http and https when the window is one of the rule's.
std::vector<std::string> asset_key_pages(const RemoteAccessRule& rule, const std::string& window_label);

// Event names of file drops; payloads are JSON objects (see docs/bridge.md).
inline constexpr const char* kDragEnterEvent = "orvanta://drag-enter";
inline constexpr const char* kDragOverEvent = "orvanta://drag-over";
inline constexpr const char* kDragLeaveEvent = "orvanta://drag-leave";
inline constexpr const char* kDragDropEvent = "orvanta://drag-drop";

using DropEmit = std::function<void(const std::string& event, const nlohmann::json& payload)>;
// Takes drops of files from other programs onto the view, so the view never opens a dropped
// file itself, and reports the drag's progress through `emit`. Drags inside the page itself are
// left to the page.
void take_file_drops(WebKitWebView* view, std::string window_label, DropEmit emit);

}  // namespace orvanta::shell::gtk
