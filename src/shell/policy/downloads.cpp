// SPDX-License-Identifier: MIT
#include "shell/policy/downloads.hpp"

#include "platform/log.hpp"
#include "common/log_text.hpp"
#include "shell/page_address.hpp"

namespace orvanta::shell::policy {

namespace {

constexpr std::string_view kNotOfTheShell = "not started by a page of the shell";
constexpr std::string_view kByAnUnknownDocument = "the document that started it cannot be told";

// The origin of the document that started the download, when the request tells it.
std::optional<std::string> starter_origin(const DownloadStart& start) {
    // A referrer decides whenever there is one, even for a blob address; the blob's own origin is
    // read only without it.
    if (!start.referrer.empty()) return origin_of(start.referrer);
    constexpr std::string_view kBlob = "blob:";
    if (start.address.substr(0, kBlob.size()) == kBlob) return origin_of(start.address.substr(kBlob.size()));
    return std::nullopt;
}

DownloadVerdict refused(std::string_view why) { return {false, std::string(why)}; }

}  // namespace

DownloadVerdict judge_download(const DownloadStart& start, const RemoteAccessRule& rule) {
    // This test comes first because the lines below dereference `start.page`.
    if (!start.page) return refused(kNotOfTheShell);
    if (auto allowed = bridge::check_access(*start.page, rule); !allowed) return refused(allowed.error());
    const std::optional<std::string> started_by = starter_origin(start);
    if (!started_by) return refused(kByAnUnknownDocument);
    if (*started_by != origin_of(start.page->address)) return refused(kStartedByAFrame);
    return {true, {}};
}

bool frame_download_refused(bool main_frame_main_resource, bool attachment, bool type_shown) {
    // A main resource gives false whatever the other two say; in a frame, a shown type still gives
    // true when it is an attachment.
    return !main_frame_main_resource && (attachment || !type_shown);
}

void log_download_cancelled(std::string_view address, std::string_view why) {
    log::out("[Security] Download cancelled: " + log::address_for_log(address, bridge::kAssetScheme) + " (" +
             std::string(why) + ")");
}

}  // namespace orvanta::shell::policy
