// SPDX-License-Identifier: MIT
// The native end of the page bridge: requests from the relay, and their answers.
//
// The caller's location is read here, on the main thread, when the request arrives. File work
// then runs on the call queue's worker thread, so reading or writing a large file never holds up
// the windows; everything else runs on the main thread, at once when no call is ahead of it.
// Either way calls run one at a time and are answered in the order they arrived.
//
// Answers: a long text is handed to the page as a JavaScript string built from its bytes, in an
// object { text } (no JSON encoding here, no JSON.parse in the page); any other value as its JSON
// text, which for a short answer costs less than the extra event a raw text takes in the page; an
// error as the reply's error message.
#include <memory>
#include <string_view>
#include <utility>

#include "shell/gtk/backend_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

// Requests up to this size are decoded on the main thread when nothing is queued, so a call
// that must run there anyway runs at once, as it always has. Larger ones (a file's content being
// written) are decoded on the worker.
constexpr std::size_t kDecodeOnMainThreadLimit = 64 * 1024;
// Texts from this length on go to the page as they are; shorter ones as JSON text.
constexpr std::size_t kRawTextFrom = 16 * 1024;

// The reply and the script context its value is made in, held until the answer is sent.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(PendingReply&& other) noexcept
        : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
        if (context_ != nullptr) g_object_unref(context_);
    }

    void send(const CommandResult& result) const;

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

JSCValue* string_value(JSCContext* context, const std::string& text) {
    // The bytes are copied into the script string at once, so they need not outlive the call.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

void PendingReply::send(const CommandResult& result) const {
    if (!result) {
        webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
        return;
    }
    JSCValue* value = nullptr;
    const nlohmann::json& answer = result.value();
    if (answer.is_string() && answer.get_ref<const std::string&>().size() >= kRawTextFrom) {
        value = jsc_value_new_object(context_, nullptr, nullptr);
        JSCValue* text = string_value(context_, answer.get_ref<const std::string&>());
        jsc_value_object_set_property(value, "text", text);
        g_object_unref(text);
    } else {
        value = string_value(context_, bridge::to_json_text(answer));
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
}

}  // namespace

void GtkBackend::receive_bridge_message(const Window& window, JSCValue* message,
                                        WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed page bridge request");
        return;
    }
    // Held as it came: a copy of a large request would cost the main thread another pass.
    std::shared_ptr<char> owned(jsc_value_to_string(message), g_free);
    const std::string_view text(owned.get());
    bridge::PageLocation caller = location_of(window);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    const auto deliver = [pending](CommandResult result) { pending->send(result); };

    if (calls_->idle() && text.size() <= kDecodeOnMainThreadLimit) {
        bridge::PreparedRequest prepared = dispatcher_.prepare(text, caller);
        if (prepared.answer || prepared.main_thread) {
            pending->send(dispatcher_.run(prepared));
            return;
        }
        calls_->push([this, prepared = std::move(prepared)] { return dispatcher_.run(prepared); }, deliver);
        return;
    }
    calls_->push(
        [this, owned = std::move(owned), size = text.size(), caller = std::move(caller)]() -> CommandResult {
            const bridge::PreparedRequest prepared =
                dispatcher_.prepare(std::string_view(owned.get(), size), caller);
            if (prepared.answer || !prepared.main_thread) return dispatcher_.run(prepared);
            auto outcome = calls_->on_main_thread([this, &prepared] { return dispatcher_.run(prepared); });
            if (!outcome) return make_error("the shell is ending");
            return std::move(*outcome);
        },
        deliver);
}

}  // namespace orvanta::shell::gtk
