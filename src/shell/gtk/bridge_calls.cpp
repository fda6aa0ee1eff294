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
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.hpp"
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
    void send(CommandResult result, GtkWindowRecord* window) const;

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

void PendingReply::send(CommandResult result, GtkWindowRecord* window) const {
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

void refuse(WebKitScriptMessageReply* reply, std::string_view error) {
    const std::string text(error);
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// The relay asks for part `index` of a long answer of this window's page.
void answer_part(GtkWindowRecord& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCValue* token_value = jsc_value_object_get_property(message, "part");
    JSCValue* index_value = jsc_value_object_get_property(message, "index");
    const bool numbers = jsc_value_is_number(token_value) && jsc_value_is_number(index_value);
    const double token = numbers ? jsc_value_to_double(token_value) : -1;
    const double index = numbers ? jsc_value_to_double(index_value) : -1;
    g_object_unref(token_value);
    g_object_unref(index_value);
    const std::optional<std::size_t> known = bridge::part_index(token, SIZE_MAX);
    auto found = known ? window.answer_parts.find(*known) : window.answer_parts.end();
    const std::optional<std::size_t> at = found == window.answer_parts.end()
                                              ? std::nullopt
                                              : bridge::part_index(index, found->second.ends.size());
    if (!at) {
        refuse(reply, "malformed page bridge request");
        return;
    }
    const AnswerParts& parts = found->second;
    const std::size_t begin = *at == 0 ? 0 : parts.ends[*at - 1];
    GBytes* bytes = g_bytes_new_static(parts.text->data() + begin, parts.ends[*at] - begin);
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    if (*at + 1 == parts.ends.size()) window.answer_parts.erase(found);
}

// Text the engine gave (a GLib string), held without a copy.
bridge::RequestPiece engine_text(char* text) {
    return bridge::RequestPiece(text, [](const char* held) { g_free(const_cast<char*>(held)); });
}

// True when the object names the value of the document the window shows.
bool names_shown_document(const GtkWindowRecord& window, JSCValue* message) {
    JSCValue* document = jsc_value_object_get_property(message, "document");
    bool same = false;
    if (jsc_value_is_string(document)) {
        char* value = jsc_value_to_string(document);
        same = !window.document_value.empty() && window.document_value == value;
        g_free(value);
    }
    g_object_unref(document);
    return same;
}

// The answer a request gets without running, whatever its size: a refused page's text is not
// held a moment longer than it takes to answer it in its turn.
std::optional<CommandResult> decided_before_running(const bridge::PageLocation& caller,
                                                    const RemoteAccessRule& rule, bool over_limit) {
    if (auto allowed = bridge::check_access(caller, rule); !allowed) return make_error(allowed.error());
    if (over_limit) return make_error(bridge::pieces_too_large_error(bridge::kMaxRequestPiecesBytes));
    return std::nullopt;
}

}  // namespace

void GtkBackend::document_committed(GtkWindowRecord& window) {
    window.answer_parts.clear();    // the page that was to take them is gone
    window.request_pieces.clear();  // ...or that was sending them
    auto value = bridge::make_document_value();
    if (!value) {
        // Without a value every call of the document is refused: safe, and said once.
        log::err("[Security] no random value for the document " + window.committed_address + ": " +
                 value.error());
        window.document_value.clear();
        return;
    }
    window.document_value = std::move(value).value();
    const std::string script = bridge::document_value_script(window.document_value);
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                        bridge::kScriptWorld, nullptr, nullptr, nullptr, nullptr);
}

void GtkBackend::receive_relay_object(GtkWindowRecord& window, JSCValue* message,
                                      WebKitScriptMessageReply* reply) {
    if (!names_shown_document(window, message)) {
        refuse(reply, bridge::kStaleDocumentError);
        return;
    }
    JSCValue* piece = jsc_value_object_get_property(message, "piece");
    if (!jsc_value_is_string(piece)) {
        g_object_unref(piece);
        answer_part(window, message, reply);
        return;
    }
    keep_request_piece(window, piece);
    g_object_unref(piece);
    JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
}

// A piece of a long request: kept for the request's last part, once the page is known to be
// allowed. A refused page's pieces are never copied out of the engine, and said once per request.
void GtkBackend::keep_request_piece(GtkWindowRecord& window, JSCValue* piece) {
    if (auto allowed = bridge::check_access(location_of(window), config().security.remote_access); !allowed) {
        if (window.request_pieces.refuse()) log::out("[Security] Request pieces dropped: " + allowed.error());
        return;
    }
    window.request_pieces.add(engine_text(jsc_value_to_string(piece)));
}

void GtkBackend::receive_bridge_message(GtkWindowRecord& window, JSCValue* message,
                                        WebKitScriptMessageReply* reply) {
    if (jsc_value_is_object(message)) {
        receive_relay_object(window, message, reply);
        return;
    }
    if (!jsc_value_is_string(message)) {
        refuse(reply, "malformed page bridge request");
        return;
    }
    // Held as it came: a copy of a large request would cost the main thread another pass.
    const bridge::RequestPiece owned = engine_text(jsc_value_to_string(message));
    const std::optional<std::string_view> text =
        bridge::request_of_document(owned.get(), window.document_value);
    if (!text) {
        refuse(reply, bridge::kStaleDocumentError);
        return;
    }
    const bool over_limit = window.request_pieces.over_limit();
    std::vector<bridge::RequestPiece> pieces = window.request_pieces.take();
    bridge::PageLocation caller = location_of(window);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    const auto deliver = [this, pending, weak = weak_self<GtkBackend>(),
                          id = window.ref->id](CommandResult result) {
        // The window may have gone meanwhile; its page then takes nothing in parts.
        auto backend = weak.lock();
        pending->send(std::move(result), backend ? find_gtk(id) : nullptr);
    };
    if (auto decided = decided_before_running(caller, config().security.remote_access, over_limit)) {
        deliver_in_turn(std::move(*decided), deliver);
        return;
    }
    // The common call, answered at once: the reply goes straight out, with nothing more made.
    if (calls_idle() && pieces.empty() && text->size() <= kDecodeOnMainThreadLimit) {
        bridge::PreparedRequest prepared = dispatcher().prepare(*text, caller);
        if (prepared.answer || prepared.main_thread) {
            pending->send(dispatcher().run(prepared), &window);
            return;
        }
        run_on_worker(std::move(prepared), deliver);
        return;
    }
    pieces.emplace_back(owned, text->data());  // the request itself, without the document value
    queue_call(std::move(pieces), std::move(caller), deliver);
}

}  // namespace orvanta::shell::gtk
