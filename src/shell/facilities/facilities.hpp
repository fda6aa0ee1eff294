// SPDX-License-Identifier: MIT
// The built-in facilities of the page bridge, platform-neutral part: application information,
// the file system, links, local files as page resources, notifications and the table of refused
// operations. A backend adds what needs its toolkit (window queries, file dialogs) as further
// operation tables and registers everything with install().
//
// Every facility is reached through bridge::Dispatcher, so the access rule runs before any of
// the handlers here. All functions run on the main thread unless they say otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/base64.hpp"  // bytes cross the bridge as base64 text
#include "shell/bridge/bridge.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::facilities {

// One operation of a facility; `args` is the request's object of named arguments.
using Operation =
    std::function<CommandResult(const nlohmann::json& args, const bridge::PageLocation& caller)>;
// Operation name ("read_file") -> handler.
using OperationTable = std::map<std::string, Operation, std::less<>>;
// Facility name ("fs") -> its operations.
using FacilityTables = std::map<std::string, OperationTable, std::less<>>;

// An operation pages can name but may not use. The error names it as the page writes it and as
// the bridge carries it: "orvanta.window.setSize (window.set_size) is refused: ...".
struct Refusal {
    std::string_view facility;
    std::string_view operation;
    std::string_view page_name;
    std::string_view reason;
};
std::span<const Refusal> refusals();
std::string refusal_text(const Refusal& refusal);

// Adds every refused operation to `tables`, then registers each facility with the dispatcher.
// An operation a facility does not have is answered with an error naming it.
void install(bridge::Dispatcher& dispatcher, FacilityTables tables);

// ---- Argument decoding (shared with the backend's operations) ---------------------------------

// A required text argument. Errors name the operation and the key.
Result<std::string> text_arg(const nlohmann::json& args, const char* key, std::string_view operation);
// A required path: a text without NUL characters (the OS would act on a shorter path).
Result<std::filesystem::path> path_arg(const nlohmann::json& args, const char* key,
                                       std::string_view operation);
// An optional boolean; absent or null gives `fallback`.
Result<bool> flag_arg(const nlohmann::json& args, const char* key, std::string_view operation, bool fallback);

// ---- Facilities ---------------------------------------------------------------------------------

// "app": get_name, get_version, get_shell_version.
OperationTable app_info_operations(const AppIdentity& identity);

// "fs": read_file (bytes as base64 text), read_text_file, write_file (base64 "data"),
// write_text_file, read_dir, copy_file, create_dir, remove_dir, remove_file, rename, exists.
// `file_scope` is the allowed-path pattern; only "**" (every path) is supported.
OperationTable file_system_operations(std::string_view file_scope);

// Starts the system's default handler for a link; never waits for it. The error is a clear text.
using LinkOpener = std::function<Result<void>(const std::string& link)>;
// "shell": open. The link is opened only when the whole of it matches `link_pattern`
// (ECMAScript regular expression); otherwise it is refused and `opener` is not called.
OperationTable link_operations(const std::string& link_pattern, LinkOpener opener);
// True when the whole link matches the pattern. A pattern that does not compile matches nothing.
bool link_allowed(const std::string& link, const std::string& link_pattern);

// "notification": is_permission_granted -> false, request_permission -> "denied"
// (send_notification is in the refusal table).
OperationTable notification_operations();

// ---- Local files as page resources --------------------------------------------------------------

// Local files are served as kAssetScheme://kAssetHost/<asset key>/<percent-encoded absolute path>.
// The asset key is drawn once per run and given only to pages under the access rule (in the
// addresses that orvanta.asset.url forms), so a page or frame outside the rule can neither read
// nor make up a working address.
inline constexpr std::string_view kAssetScheme = bridge::kAssetScheme;
inline constexpr std::string_view kAssetHost = bridge::kAssetHost;

// 32 bytes from the OS's secure random source, as 64 lower-case hex digits.
Result<std::string> make_asset_key();

// The address of a local file: each path segment percent-encoded (UTF-8), '/' kept, the asset
// key (when not empty) as the first segment.
std::string asset_address(std::string_view absolute_path, std::string_view asset_key = {});

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    // Extra headers (asset_headers(), on every answer).
    std::map<std::string, std::string> headers;
};

// The headers of every answer of the asset scheme, whatever its status and type: a sandbox
// policy (a file shown as a document of its own never runs a script), nosniff (the engine never
// makes a script or a document of a file by looking into it), no caching and no referrer (the
// address holds the asset key).
std::map<std::string, std::string> asset_headers();
// A short plain-text answer with the asset headers: 403 or 404 with the reason as its body.
AssetResponse asset_error(int status, std::string reason);

// The file an asset request names, or the answer that refuses it. `encoded_path` is the path of
// the address as it came (still percent-encoded). With a non-empty `asset_key` its first segment
// must be that key (403 otherwise); a malformed path answers 404.
struct AssetTarget {
    std::optional<std::filesystem::path> path;
    AssetResponse refusal;  // when `path` is empty
};
AssetTarget asset_target(std::string_view encoded_path, std::string_view asset_key);

// The content type of a file, from its extension; "application/octet-stream" when unknown.
std::string content_type_of(const std::filesystem::path& path);

// The version of the shell layer given to pages.
std::string_view shell_version();

}  // namespace orvanta::shell::facilities
