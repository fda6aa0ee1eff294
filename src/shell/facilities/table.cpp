// SPDX-License-Identifier: MIT
// The facility table: refused operations, registration with the dispatcher, argument decoding,
// and the small facilities (application information, notifications).
#include <array>
#include <utility>

#include "platform/platform.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {

using nlohmann::json;

namespace {

// Each reason becomes the tail of refusal_text's sentence, after "is refused: ", so it is a bare
// clause with no capital and no full stop. One constant serves a whole group of rows, which keeps
// their wording the same.
constexpr std::string_view kVisibility = "only the user hides and shows the application";
constexpr std::string_view kMessages = "pages show their own messages";
constexpr std::string_view kPrograms = "pages may not run programs";
constexpr std::string_view kWindows = "only the shell changes windows";
constexpr std::string_view kNotifications = "pages may not show system notifications";

// What pages can name but never use. Each row's operation is also a page-side function that
// sends it, so a refusal always comes back as an error naming the operation.
constexpr std::array kRefusals = {
    Refusal{"app", "hide", "app.hide", kVisibility},
    Refusal{"app", "show", "app.show", kVisibility},
    Refusal{"dialog", "message", "dialog.message", kMessages},
    Refusal{"dialog", "ask", "dialog.ask", kMessages},
    Refusal{"dialog", "confirm", "dialog.confirm", kMessages},
    Refusal{"shell", "execute", "shell.execute", kPrograms},
    Refusal{"shell", "spawn", "shell.spawn", kPrograms},
    Refusal{"shell", "execute_sidecar", "shell.executeSidecar", kPrograms},
    Refusal{"shell", "write_stdin", "shell.writeStdin", kPrograms},
    Refusal{"shell", "kill", "shell.kill", kPrograms},
    Refusal{"window", "create", "window.create", kWindows},
    Refusal{"window", "center", "window.center", kWindows},
    Refusal{"window", "set_size", "window.setSize", kWindows},
    Refusal{"window", "set_min_size", "window.setMinSize", kWindows},
    Refusal{"window", "set_max_size", "window.setMaxSize", kWindows},
    Refusal{"window", "set_position", "window.setPosition", kWindows},
    Refusal{"window", "set_title", "window.setTitle", kWindows},
    Refusal{"window", "show", "window.show", kWindows},
    Refusal{"window", "hide", "window.hide", kWindows},
    Refusal{"window", "close", "window.close", kWindows},
    Refusal{"window", "set_focus", "window.setFocus", kWindows},
    Refusal{"window", "maximize", "window.maximize", kWindows},
    Refusal{"window", "unmaximize", "window.unmaximize", kWindows},
    Refusal{"window", "toggle_maximize", "window.toggleMaximize", kWindows},
    Refusal{"window", "minimize", "window.minimize", kWindows},
    Refusal{"window", "unminimize", "window.unminimize", kWindows},
    Refusal{"window", "set_fullscreen", "window.setFullscreen", kWindows},
    Refusal{"window", "set_resizable", "window.setResizable", kWindows},
    Refusal{"window", "set_decorations", "window.setDecorations", kWindows},
    Refusal{"window", "set_always_on_top", "window.setAlwaysOnTop", kWindows},
    Refusal{"window", "set_icon", "window.setIcon", kWindows},
    Refusal{"window", "set_cursor_icon", "window.setCursorIcon", kWindows},
    Refusal{"window", "set_cursor_position", "window.setCursorPosition", kWindows},
    Refusal{"window", "set_cursor_visible", "window.setCursorVisible", kWindows},
    Refusal{"window", "set_cursor_grab", "window.setCursorGrab", kWindows},
    Refusal{"window", "set_skip_taskbar", "window.setSkipTaskbar", kWindows},
    Refusal{"window", "start_dragging", "window.startDragging", kWindows},
    Refusal{"window", "print", "window.print", kWindows},
    Refusal{"window", "request_user_attention", "window.requestUserAttention", kWindows},
    Refusal{"notification", "send_notification", "notification.sendNotification", kNotifications},
};

// The phrases carry their own article because callers put them straight after "got " in an error,
// as in "expected a text, got an array".
std::string json_kind(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a text";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        case json::value_t::binary:
            return "binary data";
        case json::value_t::discarded:
            return "nothing";
        // Signed, unsigned and floating-point numbers are separate types in the library; all three
        // end here, since a page has only one kind of number.
        default:
            return "a number";
    }
}

// Null means that args is no object or lacks the key. A key that is present with a JSON null gives
// a non-null pointer, and callers treat that case differently. The pointer points into args, so it
// must not outlive it.
const json* find_arg(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const Refusal> refusals() { return kRefusals; }

// Gives both the page-side name and the facility's own, which can differ: the set_size row reads
// "orvanta.window.setSize (window.set_size) is refused: only the shell changes windows".
std::string refusal_text(const Refusal& refusal) {
    return "orvanta." + std::string(refusal.page_name) + " (" + std::string(refusal.facility) + "." +
           std::string(refusal.operation) + ") is refused: " + std::string(refusal.reason);
}

// Consumes the tables in two passes: first the refusals are written into them, then each finished
// table moves into one dispatcher handler. The order matters, because a table that has been moved
// out can take no more entries.
void install(bridge::Dispatcher& dispatcher, FacilityTables tables) {
    for (const Refusal& refusal : kRefusals) {
        const std::string text = refusal_text(refusal);
        // Indexing creates a facility that has no table yet, so its refusals are still answered.
        // Assigning replaces an operation of the same name, so a refusal wins over whatever the
        // caller's tables offered.
        tables[std::string(refusal.facility)][std::string(refusal.operation)] =
            [text](const json&, const bridge::PageLocation&) -> CommandResult { return make_error(text); };
    }
    for (auto& [name, operations] : tables) {
        dispatcher.add_facility(
            name,
            [name = name, operations = std::move(operations)](
                const std::string& operation, const json& args,
                const bridge::PageLocation& caller) -> CommandResult {
                // The handler owns its table and, not being mutable, can only look things up: a
                // name sent by a page never adds an entry.
                auto found = operations.find(operation);
                if (found == operations.end()) {
                    return make_error("the operation " + name + "." + operation + " is not offered to pages");
                }
                // Arguments are checked only once the operation is known, so an unknown operation
                // with bad arguments is reported as unknown. Null counts as "no arguments"; an
                // array such as [1] is refused.
                if (!args.is_object() && !args.is_null()) {
                    return make_error("invalid args for " + name + "." + operation +
                                      ": expected an object of named arguments, got " + json_kind(args));
                }
                // Operations reached this way can rely on getting an object. Both branches yield a
                // temporary that ends with this call, so an operation must copy whatever it keeps.
                return found->second(args.is_null() ? json::object() : args, caller);
            });
    }
}

// A missing key and a wrong type get different messages. An explicit null is a wrong type here
// ("got null"), and an empty text passes; a caller that needs more must check it, as path_arg
// does.
Result<std::string> text_arg(const json& args, const char* key, std::string_view operation) {
    const json* value = find_arg(args, key);
    if (value == nullptr) {
        return make_error(std::string(operation) + ": missing required key " + key);
    }
    // Must come before the get below, which throws on any other type. With {"link": 5}, shell.open
    // answers "expected a text, got a number".
    if (!value->is_string()) {
        return make_error(std::string(operation) + ": invalid args `" + key + "`: expected a text, got " +
                          json_kind(*value));
    }
    return value->get<std::string>();
}

// Builds on text_arg and passes its error on unchanged, since that already names the operation and
// the key.
Result<std::filesystem::path> path_arg(const json& args, const char* key, std::string_view operation) {
    auto text = text_arg(args, key, operation);
    if (!text) return make_error(text.error());
    if (text.value().empty()) return make_error(std::string(operation) + ": `" + key + "` is empty");
    // System calls read a path up to its first NUL, so a longer text would name a different file
    // from the one the page sent.
    if (text.value().find('\0') != std::string::npos) {
        return make_error(std::string(operation) + ": `" + key + "` contains a NUL character");
    }
    return platform::path_from_utf8(text.value());
}

// Unlike text_arg, takes an absent key and an explicit null alike as "not given" and returns the
// fallback. Anything else must be a real boolean: 0 or "true" is an error, not a conversion, and a
// given false is returned even when the fallback is true.
Result<bool> flag_arg(const json& args, const char* key, std::string_view operation, bool fallback) {
    const json* value = find_arg(args, key);
    if (value == nullptr || value->is_null()) return fallback;
    if (!value->is_boolean()) {
        return make_error(std::string(operation) + ": invalid args `" + key + "`: expected a boolean, got " +
                          json_kind(*value));
    }
    return value->get<bool>();
}

// The values are copied into the operations when the table is built, so the identity need not
// outlive this call, and later changes to it do not show.
OperationTable app_info_operations(const AppIdentity& identity) {
    auto constant = [](json value) -> Operation {
        return [value = std::move(value)](const json&, const bridge::PageLocation&) -> CommandResult {
            return value;
        };
    };
    return {
        {"get_name", constant(identity.name)},
        {"get_version", constant(identity.version)},
        {"get_shell_version", constant(std::string(shell_version()))},
    };
}

// Fixed answers that agree with the refusal of send_notification: a page that asks first is told
// no, in the two forms it can ask, and asking prompts nobody.
OperationTable notification_operations() {
    return {
        {"is_permission_granted",
         [](const json&, const bridge::PageLocation&) -> CommandResult { return json(false); }},
        {"request_permission",
         [](const json&, const bridge::PageLocation&) -> CommandResult { return json("denied"); }},
    };
}

// Returns a view, so the macro must expand to text that outlives the call, such as a string
// literal.
std::string_view shell_version() { return ORVANTA_SHELL_VERSION; }

}  // namespace orvanta::shell::facilities
