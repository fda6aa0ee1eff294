// SPDX-License-Identifier: MIT
// Downloads: what a page starts is saved only where the user chooses in the native save dialog,
// and only once it is complete; what a page outside the access rule or a frame starts is
// cancelled. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::gtk {

struct DownloadHost {
    // The location of the page a web view shows; nullopt for a view the backend does not know.
    std::function<std::optional<bridge::PageLocation>(WebKitWebView* view)> location_of_view;
    RemoteAccessRule rule;
};

// Where a download goes until it is complete: a hidden name beside `target` that nothing else
// uses, "." + the target's name + ".<process id>-<random>.part", the target's name shortened
// (whole UTF-8 characters) where the whole would pass the 255-byte limit of a name.
std::filesystem::path partial_path_for(const std::filesystem::path& target);

// Takes every download of the context. One started by the top document of a page that passes
// the access rule opens the save dialog (suggested name, in the download folder, asking before
// replacing a file); the data goes to a hidden temporary file beside the chosen one, which is
// moved over it when the download is complete and removed otherwise. While it runs, the window
// title shows the percentage. Any other download, and one whose starter cannot be told (no
// referrer), is cancelled and logged with the address's scheme, host and path only:
//   "[Security] Download cancelled: <address> (<why>)"
// Which is which is policy::judge_download's (shell/policy/downloads.hpp).
void handle_downloads(WebKitWebContext* context, DownloadHost host);

// Cancels downloads that a frame of the view's page starts (an attachment or a type the view
// cannot show, loaded into a frame: policy::frame_download_refused), with the same log line; the
// page's own are left alone.
void refuse_frame_downloads(WebKitWebView* view);

}  // namespace orvanta::shell::gtk
