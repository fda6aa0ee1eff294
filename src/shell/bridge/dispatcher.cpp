// SPDX-License-Identifier: MIT
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

using nlohmann::json;

namespace {

// The reference outlives the call, so the object is static; invoke() and facility() hand it on
// when a request carries no arguments.
const json& empty_object() {
    static const json empty = json::object();
    return empty;
}

// Points into `object`, so it is valid only while that value lives unchanged. A missing key and a
// value that is not a string both give null, so callers cannot tell them apart.
const std::string* string_field(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

}  // namespace

// Either callback may be empty: invoke() then answers "not found" for every command, and emit()
// drops the event but still answers null.
Dispatcher::Dispatcher(RemoteAccessRule rule, PageCommand page_command, Emit emit)
    : rule_(std::move(rule)), page_command_(std::move(page_command)), emit_(std::move(emit)) {}

void Dispatcher::add_facility(std::string name, Facility facility) {
    facilities_.insert_or_assign(std::move(name), std::move(facility));
}

// Runs everything on the calling thread: the main_thread mark that decode() sets is not looked at
// here.
CommandResult Dispatcher::handle(std::string_view request_text, const PageLocation& caller) const {
    return run(prepare(request_text, caller));
}

// These two tables, like the facility table, are read without a lock by decode() and run(), so
// they must be filled before requests arrive on other threads.
void Dispatcher::run_off_main_thread(std::function<bool(const std::string& command)> commands,
                                     std::set<std::string, std::less<>> facilities) {
    commands_off_main_ = std::move(commands);
    facilities_off_main_ = std::move(facilities);
}

PreparedRequest Dispatcher::prepare(std::string_view request_text, const PageLocation& caller) const {
    // Checked before the text is looked at, so a refused page learns nothing about whether its
    // request was well formed.
    if (auto allowed = check_access(caller, rule_); !allowed) {
        PreparedRequest refused;
        refused.caller = caller;
        refused.answer = make_error(allowed.error());
        return refused;
    }
    return decode(request_text, caller);
}

// Settles only the shape, the kind and the thread. A missing command name or an unknown kind
// passes through here and is refused by run().
PreparedRequest Dispatcher::decode(std::string_view request_text, const PageLocation& caller) const {
    PreparedRequest prepared;
    prepared.caller = caller;
    // Copying, printing and comparing a parsed value recurse once per level, so a deep enough
    // value would overflow the stack later on: refused before it is parsed at all.
    if (nested_deeper_than(request_text, kMaxRequestDepth)) {
        prepared.answer = make_error("malformed page bridge request: nested deeper than " +
                                     std::to_string(kMaxRequestDepth) + " levels");
        return prepared;
    }

    try {
        // With exceptions off, malformed text yields a discarded value, for which is_object() is
        // false, so it ends in the general "malformed" answer below.
        prepared.request = json::parse(request_text, nullptr, /*allow_exceptions=*/false);
    } catch (const std::bad_alloc&) {  // only malformed text is reported without an exception
        prepared.answer = make_error("malformed page bridge request: not enough memory to read it");
        return prepared;
    }
    const std::string* kind = prepared.request.is_object() ? string_field(prepared.request, "kind") : nullptr;
    if (kind == nullptr) {
        prepared.answer = make_error("malformed page bridge request");
        return prepared;
    }
    if (*kind == "invoke") {
        const std::string* command = string_field(prepared.request, "command");
        // A nameless command stays on the main thread, where invoke() reports it. With no
        // predicate set, every command stays there too.
        prepared.main_thread = command == nullptr || !commands_off_main_ || !commands_off_main_(*command);
    } else if (*kind == "facility") {
        // Listen, emit and unknown kinds take neither branch and keep the default, the main
        // thread.
        const std::string* name = string_field(prepared.request, "facility");
        prepared.main_thread = name == nullptr || !facilities_off_main_.contains(*name);
    }
    return prepared;
}

CommandResult Dispatcher::run(const PreparedRequest& prepared) const {
    // Must come first: a request answered early may hold no object, and the lookup of "kind" below
    // would throw on it.
    if (prepared.answer) return *prepared.answer;
    const json& request = prepared.request;
    const std::string& kind = request.at("kind").get_ref<const std::string&>();
    if (kind == "invoke") return invoke(request);
    if (kind == "emit") return emit(request);
    if (kind == "listen") {
        // Nothing is registered here; the name is checked and the page gets null.
        const std::string* event = string_field(request, "event");
        if (event == nullptr || !is_valid_event_name(*event)) return make_error("invalid event name");
        return json(nullptr);
    }
    if (kind == "facility") return facility(request, prepared.caller);
    return make_error("unknown page bridge request " + kind);
}

CommandResult Dispatcher::invoke(const json& request) const {
    const std::string* command = string_field(request, "command");
    if (command == nullptr) return make_error("malformed page bridge request: no command name");
    // Whatever shape the arguments have, the command's name decides first: an unknown name is
    // "not found", a command without named arguments ignores them, and one with named arguments
    // reports the first key it cannot find.
    const auto found = request.find("args");
    // Both branches are existing objects, so the arguments are bound without a copy. An explicit
    // null counts as absent, unlike in facility(), which passes it on as null.
    const json& args = found == request.end() || found->is_null() ? empty_object() : *found;
    if (!page_command_) return make_error("command " + *command + " not found");
    // A throwing handler must not unwind through the web engine's callback; the page still gets
    // its one answer.
    try {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one to be reached.
        return page_command_(*command, args);
    } catch (const std::bad_alloc&) {
        return make_error(std::string("command ") + *command + " failed: not enough memory");
    } catch (const std::exception& error) {
        return make_error(std::string("command ") + *command + " failed: " + error.what());
    } catch (...) {
        return make_error(std::string("command ") + *command + " failed");
    }
}

CommandResult Dispatcher::emit(const json& request) const {
    const std::string* event = string_field(request, "event");
    if (event == nullptr || !is_valid_event_name(*event)) return make_error("invalid event name");
    // A request without a payload reaches listeners with null, the same as one that sends null.
    static const json no_payload(nullptr);
    auto payload = request.find("payload");
    if (emit_) emit_(*event, payload == request.end() ? no_payload : *payload);
    return json(nullptr);
}

CommandResult Dispatcher::facility(const json& request, const PageLocation& caller) const {
    const std::string* name = string_field(request, "facility");
    const std::string* operation = string_field(request, "operation");
    if (name == nullptr || operation == nullptr) return make_error("malformed page bridge request");
    auto found = facilities_.find(*name);
    // Only the facility's name is judged here; an operation it does not know is left to the
    // facility itself to answer.
    if (found == facilities_.end()) {
        return make_error("the operation " + *name + "." + *operation + " is not offered to pages");
    }
    auto args = request.find("args");
    // As for the page commands: a throwing facility (a failed allocation while encoding a very
    // large file) must not unwind through the engine's callback or end the worker thread.
    try {
        return found->second(*operation, args == request.end() ? empty_object() : *args, caller);
    } catch (const std::bad_alloc&) {
        return make_error(*name + "." + *operation + " failed: not enough memory");
    } catch (const std::exception& error) {
        return make_error(*name + "." + *operation + " failed: " + error.what());
    } catch (...) {
        return make_error(*name + "." + *operation + " failed");
    }
}

// Counts open brackets without matching their kinds; faulty text is left to the parser. With a
// limit of 2, "[[1]]" peaks at 2 and passes, while "[[[" is refused at its third bracket.
bool nested_deeper_than(std::string_view json_text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : json_text) {
        if (in_string) {
            // A backslash shields exactly one character: in "\"[" the inner quote does not end the
            // string, so the bracket stays uncounted, while after a doubled backslash the next
            // quote does end it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Raised before the comparison, so a depth equal to the limit is still accepted: 128
            // levels pass, the 129th does not.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Skipped at depth 0, since a leading ']' would wrap the unsigned count and the next
            // '[' would bring it to 0 instead of 1.
            --depth;
        }
    }
    return false;
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    // Plain ASCII ranges, independent of the locale: "file:open/1" passes, "file.open" does not.
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == ':' || c == '/';
        if (!ok) return false;
    }
    return true;
}

std::string to_json_text(const json& value) {
    // ensure_ascii keeps U+2028/U+2029 and friends out of the script text we build from it.
    return value.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

std::string event_delivery_script(std::string_view event, const json& payload, std::string_view document) {
    const json message = {{"event", std::string(event)}, {"payload", payload}};
    // Encoded twice: the inner pass gives the JSON text, the outer one quotes and escapes it as a
    // script string literal. Event "a" with payload 1 becomes "{\"event\":\"a\",\"payload\":1}",
    // so the page's function receives text, not an object.
    const std::string literal = to_json_text(json(to_json_text(message)));
    // The typeof test makes the script do nothing in a page where that function is not defined,
    // rather than raise an error.
    return "if (typeof globalThis.__orvantaDeliver === 'function') globalThis.__orvantaDeliver(" +
           to_json_text(json(std::string(document))) + ", " + literal + ");";
}

}  // namespace orvanta::shell::bridge
