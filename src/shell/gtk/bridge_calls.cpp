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
// error as the reply's error message. A very long text goes in parts: the reply is
// { parts, count } and the relay asks for each part in turn ({ part, index }, an object, which
// only the relay can send), so the engine's copying of the text into the page happens a part at a
// time, with the windows drawn in between, instead of in one block on the main thread.
//
// Requests: a request holding a very long text (a file's content being written) comes the same
// way in reverse. The page script encodes it a piece at a time between frames, the relay sends
// each piece but the last as { piece } (an object again), and the last piece comes as an
// ordinary request; the pieces are joined on the worker.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/backend_gtk.hpp"

namespace orvanta::shell::gtk {

namespace {

// Requests up to this size are decoded on the main thread when nothing is queued, so a call
// that must run there anyway runs at once, as it always has. Larger ones (a file's content being
// written) are decoded on the worker.
constexpr std::size_t kDecodeOnMainThreadLimit = 64 * 1024;
// Texts from this length on go to the page as they are; shorter ones as JSON text.
constexpr std::size_t kRawTextFrom = 16 * 1024;
// Texts longer than one part go in parts of about this size (whole characters).
constexpr std::size_t kPartSize = 1024 * 1024;

std::uint64_t next_answer_token() {
    static std::uint64_t last = 0;  // main thread only
    return ++last;
}

// Where each part of `text` ends: about kPartSize apart, never inside a UTF-8 sequence.
std::vector<std::size_t> part_ends(const std::string& text) {
    std::vector<std::size_t> ends;
    std::size_t end = 0;
    while (end < text.size()) {
        end = std::min(end + kPartSize, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ends.push_back(end);
    }
    return ends;
}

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

    // `window`: where a very long text waits to be taken in parts; none sends it whole.
    void send(CommandResult result, Window* window) const;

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

void PendingReply::send(CommandResult result, Window* window) const {
    if (!result) {
        webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
        return;
    }
    JSCValue* value = nullptr;
    nlohmann::json& answer = result.value();
    if (window != nullptr && answer.is_string() && answer.get_ref<const std::string&>().size() > kPartSize) {
        // Moved, not copied: the main thread does not pass over the text once more.
        auto text = std::make_shared<const std::string>(std::move(answer.get_ref<std::string&>()));
        std::vector<std::size_t> ends = part_ends(*text);
        const std::uint64_t token = next_answer_token();
        const auto count = static_cast<double>(ends.size());
        window->answer_parts.emplace(token, AnswerParts{std::move(text), std::move(ends)});
        value = jsc_value_new_object(context_, nullptr, nullptr);
        JSCValue* parts = jsc_value_new_number(context_, static_cast<double>(token));
        JSCValue* how_many = jsc_value_new_number(context_, count);
        jsc_value_object_set_property(value, "parts", parts);
        jsc_value_object_set_property(value, "count", how_many);
        g_object_unref(parts);
        g_object_unref(how_many);
    } else if (answer.is_string() && answer.get_ref<const std::string&>().size() >= kRawTextFrom) {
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

namespace {

// The relay asks for part `index` of a long answer of this window's page.
void answer_part(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCValue* token_value = jsc_value_object_get_property(message, "part");
    JSCValue* index_value = jsc_value_object_get_property(message, "index");
    const bool numbers = jsc_value_is_number(token_value) && jsc_value_is_number(index_value);
    const double token = numbers ? jsc_value_to_double(token_value) : -1;
    const double index = numbers ? jsc_value_to_double(index_value) : -1;
    g_object_unref(token_value);
    g_object_unref(index_value);
    auto found =
        token >= 0 ? window.answer_parts.find(static_cast<std::uint64_t>(token)) : window.answer_parts.end();
    if (found == window.answer_parts.end() || index < 0 ||
        index >= static_cast<double>(found->second.ends.size())) {
        webkit_script_message_reply_return_error_message(reply, "malformed page bridge request");
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    const AnswerParts& parts = found->second;
    const std::size_t begin = at == 0 ? 0 : parts.ends[at - 1];
    GBytes* bytes = g_bytes_new_static(parts.text->data() + begin, parts.ends[at] - begin);
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    if (at + 1 == parts.ends.size()) window.answer_parts.erase(found);
}

// A piece of a long request ({ piece }): kept for the request's last piece. False for any other
// object.
bool take_request_piece(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCValue* piece = jsc_value_object_get_property(message, "piece");
    const bool is_piece = jsc_value_is_string(piece);
    if (is_piece) {
        window.request_pieces.emplace_back(jsc_value_to_string(piece), g_free);
        JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(message));
        webkit_script_message_reply_return_value(reply, nothing);
        g_object_unref(nothing);
    }
    g_object_unref(piece);
    return is_piece;
}

// The whole text of a request sent in pieces (the last one included).
std::string joined(const std::vector<std::shared_ptr<char>>& pieces) {
    std::size_t size = 0;
    for (const auto& piece : pieces) size += std::strlen(piece.get());
    std::string text;
    text.reserve(size);
    for (const auto& piece : pieces) text += piece.get();
    return text;
}

}  // namespace

void GtkBackend::receive_bridge_message(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    if (jsc_value_is_object(message)) {
        if (!take_request_piece(window, message, reply)) answer_part(window, message, reply);
        return;
    }
    if (!jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed page bridge request");
        return;
    }
    // Held as it came: a copy of a large request would cost the main thread another pass.
    std::shared_ptr<char> owned(jsc_value_to_string(message), g_free);
    std::vector<std::shared_ptr<char>> pieces = std::exchange(window.request_pieces, {});
    const std::string_view text(owned.get());
    bridge::PageLocation caller = location_of(window);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    const auto deliver = [this, pending, weak = weak_from_this(), id = window.ref->id](CommandResult result) {
        // The window may have gone meanwhile; its page then takes nothing in parts.
        auto backend = weak.lock();
        pending->send(std::move(result), backend ? find(id) : nullptr);
    };

    if (calls_->idle() && pieces.empty() && text.size() <= kDecodeOnMainThreadLimit) {
        bridge::PreparedRequest prepared = dispatcher_.prepare(text, caller);
        if (prepared.answer || prepared.main_thread) {
            pending->send(dispatcher_.run(prepared), &window);
            return;
        }
        calls_->push([this, prepared = std::move(prepared)] { return dispatcher_.run(prepared); }, deliver);
        return;
    }
    pieces.push_back(std::move(owned));
    calls_->push(
        [this, pieces = std::move(pieces), caller = std::move(caller)]() -> CommandResult {
            const std::string whole = pieces.size() > 1 ? joined(pieces) : std::string();
            const bridge::PreparedRequest prepared = dispatcher_.prepare(
                pieces.size() > 1 ? std::string_view(whole) : pieces.front().get(), caller);
            if (prepared.answer || !prepared.main_thread) return dispatcher_.run(prepared);
            auto outcome = calls_->on_main_thread([this, &prepared] { return dispatcher_.run(prepared); });
            if (!outcome) return make_error("the shell is ending");
            return std::move(*outcome);
        },
        deliver);
}

}  // namespace orvanta::shell::gtk
