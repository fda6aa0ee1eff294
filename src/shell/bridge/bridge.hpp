// SPDX-License-Identifier: MIT
// The page bridge: where compiled-in pages live, who may call, the framing of page requests and
// their dispatch to page commands, events and built-in facilities, and the page script. All of
// it is the same whatever the platform, except the relay script, which speaks to WebKit's
// message handler or to WebView2's channel (relay_scripts.cpp). A backend
// supplies the transport (injects the scripts, registers a native message handler) and hands
// what the relay posts to the shell core (core::BackendCore::relay_message), which reads the
// caller's location natively and calls the dispatcher.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/page_address.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::bridge {

// The application's own schemes and origin (shell/page_address.hpp), by their bridge names.
using shell::kAppHost;
using shell::kAppOrigin;
using shell::kAppScheme;
using shell::kAssetHost;
using shell::kAssetScheme;

// Where a bridge call comes from, as the backend reads it natively at the time of the call:
// never from anything the page sends.
struct PageLocation {
    std::string window_label;
    std::string address;  // the address of the document shown, as text
    std::string scheme;   // parsed from `address`; empty when it cannot be parsed
    std::string host;
};

// Compiled-in pages always pass; a document of the asset scheme never does (it is a local file
// the shell serves, not a page from a server). A remote page passes only when its window is one of
// rule.windows and its host name is exactly rule.host (any scheme, any port; an IP address is
// not a name). The refusal names whichever of the window label and the address did not match.
Result<void> check_access(const PageLocation& location, const RemoteAccessRule& rule);
// True when the window labelled `window_label` is one of the rule's windows.
bool window_under_rule(const RemoteAccessRule& rule, std::string_view window_label);

// A built-in facility (file system, window queries, dialogs, links, application information).
// Reached with {"kind": "facility", "facility": name, "operation": op, "args": {...}} behind the
// same access check as the page commands.
using Facility = std::function<CommandResult(const std::string& operation, const nlohmann::json& args,
                                             const PageLocation& caller)>;

// A request checked and decoded by Dispatcher::prepare, ready to run.
struct PreparedRequest {
    // Decided already (the page is refused, or the request is malformed): nothing runs.
    std::optional<CommandResult> answer;
    nlohmann::json request;
    PageLocation caller;
    // False only for what touches no window and no toolkit state (see Dispatcher::run_off_main_thread).
    bool main_thread = true;
};

// Decodes one request from a page and answers it. Requests (JSON text, each with a numeric "id"
// that the page script uses to match the answer):
//   {"kind": "invoke", "command": name, "args": {...}}   -> the page command handler
//   {"kind": "listen", "event": name}                     -> null (access check only)
//   {"kind": "emit", "event": name, "payload": value}     -> null; the event goes to every page
//   {"kind": "facility", ...}                             -> the facility table
// The access check runs first, for every kind: a refused page gets its refusal and nothing runs.
// Then a request nested deeper than kMaxRequestDepth is answered "malformed page bridge
// request: nested deeper than N levels" before it is parsed.
class Dispatcher {
public:
    using PageCommand = std::function<CommandResult(const std::string& name, const nlohmann::json& args)>;
    using Emit = std::function<void(const std::string& event, const nlohmann::json& payload)>;

    Dispatcher(RemoteAccessRule rule, PageCommand page_command, Emit emit);

    // The extension point for the built-in facilities; a later name replaces an earlier one.
    void add_facility(std::string name, Facility facility);

    CommandResult handle(std::string_view request, const PageLocation& caller) const;

    // handle() in two steps: prepare() runs the access check, the depth check and the decoding
    // (whose refusals come back as the answer); run() answers what prepare() let through. Both
    // are safe on any thread when the request is marked off the main thread.
    PreparedRequest prepare(std::string_view request, const PageLocation& caller) const;
    // prepare() for a caller whose access was judged already (the shell core's request entry).
    PreparedRequest decode(std::string_view request, const PageLocation& caller) const;
    CommandResult run(const PreparedRequest& prepared) const;

    // The page commands and the facilities that may run away from the main thread: they work on
    // files only, never on windows. Everything else is marked for the main thread.
    void run_off_main_thread(std::function<bool(const std::string& command)> commands,
                             std::set<std::string, std::less<>> facilities);

private:
    CommandResult invoke(const nlohmann::json& request) const;
    CommandResult emit(const nlohmann::json& request) const;
    CommandResult facility(const nlohmann::json& request, const PageLocation& caller) const;

    RemoteAccessRule rule_;
    PageCommand page_command_;
    Emit emit_;
    std::map<std::string, Facility, std::less<>> facilities_;
    std::function<bool(const std::string& command)> commands_off_main_;
    std::set<std::string, std::less<>> facilities_off_main_;
};

// The deepest nesting of arrays and objects a request may have. Pages send flat argument objects
// and small event payloads; the limit only stops values built to exhaust the stack.
inline constexpr std::size_t kMaxRequestDepth = 128;
// True when JSON text nests arrays and objects deeper than `limit` (brackets inside strings do
// not count). Linear and without recursion, so it can run before the text is parsed.
bool nested_deeper_than(std::string_view json_text, std::size_t limit);

// Event names a page may use: letters, digits, '-', '_', ':' and '/'; not empty.
bool is_valid_event_name(std::string_view name);

// JSON text of `value` for the page; text that is not valid UTF-8 is repaired, never thrown on.
std::string to_json_text(const nlohmann::json& value);

// The script, evaluated in the bridge's script world of a page, that hands an event to the
// page's listeners as { event, payload }: only when that page's relay holds the value `document`
// (see relay_channel.hpp).
std::string event_delivery_script(std::string_view event, const nlohmann::json& payload,
                                  std::string_view document = {});

// The name of the isolated script world that holds the relay and the native message handler.
inline constexpr const char* kScriptWorld = "orvanta-bridge";
// The name of the native message handler in that world.
inline constexpr const char* kMessageHandler = "orvanta";

// `window.orvanta`, injected at document start into the page's own world of the top frame.
std::string_view page_script();
// The same page script with `asset_key` (letters and digits only) placed in the addresses that
// orvanta.asset.url forms. Injected only into documents under the access rule.
std::string page_script_with_asset_key(std::string_view asset_key);
// For an engine that cannot choose a document's scripts by its address (WebView2): the page
// script reading the key when an address is formed, from what asset_key_script gave the document
// (run only in documents under the access rule, once they have committed).
std::string page_script_with_handed_asset_key();
std::string asset_key_script(std::string_view asset_key);
// The relays (bridge/relay_scripts.cpp): they carry requests from the page script to the native
// side and answers and events back. WebKit's is injected at document start into kScriptWorld of
// the top frame only and speaks to WebKit's script message handler; WebView2's runs in the page's
// world (the engine has no other) and speaks to window.chrome.webview, its messages and answers as
// webview2_relay.hpp reads and writes them.
std::string relay_script();
std::string webview2_relay_script();

}  // namespace orvanta::shell::bridge
