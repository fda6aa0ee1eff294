// SPDX-License-Identifier: MIT
// Which downloads a page may start: only the top document of a page that passes the access
// rule; whatever a page outside the rule or a frame starts is cancelled, and so is a download
// whose starter cannot be told. Every web view asks the same questions; the save dialog and the
// file work are its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::policy {

// What a web view knows of a download as it starts.
struct DownloadStart {
    // The page the view shows; nullopt for a view the backend does not know (no page of the shell).
    std::optional<bridge::PageLocation> page;
    std::string_view address;   // the download's address
    std::string_view referrer;  // the request's Referer header; empty when it has none
};

struct DownloadVerdict {
    bool allowed = false;
    std::string why;  // when refused: the reason the log line gives
};

// A frame's link with `download`, or its link aimed at the top window, never reaches a frame's
// response decision: the document that started it is told by the request's referrer (or a blob's
// own origin). Without a referrer (a frame's link with rel="noreferrer", a page's no-referrer
// policy) the starter could be any frame: such a download is cancelled too.
DownloadVerdict judge_download(const DownloadStart& start, const RemoteAccessRule& rule);

// A response the engine would save rather than show (an attachment, or a type the view cannot
// show) is refused when it was loaded into a frame: the page's own downloads start from its
// main resource, or through judge_download.
bool frame_download_refused(bool main_frame_main_resource, bool attachment, bool type_shown);

// The reason given for a download a frame started.
inline constexpr std::string_view kStartedByAFrame = "started by a frame, not by the page";

// Logs "[Security] Download cancelled: <address> (<why>)", the address without what may be
// secret in it (a query, an asset address's key).
void log_download_cancelled(std::string_view address, std::string_view why);

}  // namespace orvanta::shell::policy
