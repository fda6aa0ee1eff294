// SPDX-License-Identifier: MIT
// The GTK end of the page bridge's transport: what the relay posts through WebKit's script
// message handler, decoded from its JSC values for the core's bridge entry
// (core/bridge_entry.cpp, which keeps every rule), and the answers made back into JSC values.
//
// Answers: a long text is handed to the page as a JavaScript string built from its bytes, in an
// object { text } (no JSON encoding here, no JSON.parse in the page); any other value as its JSON
// text, which for a short answer costs less than the extra event a raw text takes in the page; an
// error as the reply's error message. A very long text goes in parts: the reply is
// { parts, count } and the relay asks for each part in turn ({ part, index }, an object, which
// only the relay can send), so the engine's copying of the text into the page happens a part at a
// time, with the windows drawn in between, instead of in one block on the main thread.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/backend_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

// Texts from this length on go to the page as they are; shorter ones as JSON text.
constexpr std::size_t kRawTextFrom = 16 * 1024;

JSCValue* string_value(JSCContext* context, std::string_view text) {
    // The bytes are copied into the script string at once, so they need not outlive the call.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// The reply and the script context its value is made in, held until the answer is sent.
class PendingReply final : public core::RelayReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() override {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }

    void answer(CommandResult result, core::WindowRecord* window) override;
    void part(std::string_view text) override { return_value(string_value(context_, text)); }
    void taken() override { return_value(jsc_value_new_null(context_)); }

private:
    void return_value(JSCValue* value) {
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

void PendingReply::answer(CommandResult result, core::WindowRecord* window) {
    if (!result) {
        webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
        return;
    }
    nlohmann::json& answer = result.value();
    if (window != nullptr && answer.is_string() &&
        answer.get_ref<const std::string&>().size() > bridge::kAnswerPartSize) {
        // Moved, not copied: the main thread does not pass over the text once more.
        const bridge::AnswerParts::Kept kept =
            window->answer_parts.keep(std::move(answer.get_ref<std::string&>()));
        JSCValue* value = jsc_value_new_object(context_, nullptr, nullptr);
        JSCValue* parts = jsc_value_new_number(context_, static_cast<double>(kept.token));
        JSCValue* how_many = jsc_value_new_number(context_, static_cast<double>(kept.count));
        jsc_value_object_set_property(value, "parts", parts);
        jsc_value_object_set_property(value, "count", how_many);
        g_object_unref(parts);
        g_object_unref(how_many);
        return_value(value);
    } else if (answer.is_string() && answer.get_ref<const std::string&>().size() >= kRawTextFrom) {
        JSCValue* value = jsc_value_new_object(context_, nullptr, nullptr);
        JSCValue* text = string_value(context_, answer.get_ref<const std::string&>());
        jsc_value_object_set_property(value, "text", text);
        g_object_unref(text);
        return_value(value);
    } else {
        return_value(string_value(context_, bridge::to_json_text(answer)));
    }
}

// Text the engine gave (a GLib string), held without a copy.
bridge::RequestPiece engine_text(char* text) {
    return bridge::RequestPiece(text, [](const char* held) { g_free(const_cast<char*>(held)); });
}

// A property of the relay's object as text; empty when it is not a string.
std::string string_property(JSCValue* object, const char* name) {
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::string text;
    if (jsc_value_is_string(property)) {
        char* value = jsc_value_to_string(property);
        text = value;
        g_free(value);
    }
    g_object_unref(property);
    return text;
}

// A property of the relay's object as a number; -1 when it is not one.
double number_property(JSCValue* object, const char* name) {
    JSCValue* property = jsc_value_object_get_property(object, name);
    const double number = jsc_value_is_number(property) ? jsc_value_to_double(property) : -1;
    g_object_unref(property);
    return number;
}

// The relay's objects: a piece of a long request ({ piece, document }), or the ask for a part of
// a long answer ({ part, index, document }).
// `piece` is the object's piece property, alive while the core looks at the message.
core::RelayMessage relay_object(JSCValue* message, JSCValue* piece) {
    std::string document = string_property(message, "document");
    if (jsc_value_is_string(piece))
        return core::RelayPiece{std::move(document),
                                [piece] { return engine_text(jsc_value_to_string(piece)); }};
    return core::RelayPartAsk{std::move(document), number_property(message, "part"),
                              number_property(message, "index")};
}

}  // namespace

void GtkBackend::receive_bridge_message(GtkWindowRecord& window, JSCValue* message,
                                        WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_object(message) && !jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed page bridge request");
        return;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    if (jsc_value_is_object(message)) {
        JSCValue* piece = jsc_value_object_get_property(message, "piece");
        relay_message(window, relay_object(message, piece), std::move(pending));
        g_object_unref(piece);
        return;
    }
    // Held as it came: a copy of a large request would cost the main thread another pass.
    relay_message(window, core::RelayRequest{engine_text(jsc_value_to_string(message))}, std::move(pending));
}

}  // namespace orvanta::shell::gtk
