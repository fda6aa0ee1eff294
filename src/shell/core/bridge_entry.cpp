// SPDX-License-Identifier: MIT
// The page bridge's native side, whatever the engine: what the relay posts, checked and run in
// its turn, and the per-document state that binds each call to the document that made it.
//
// The caller's location is read here, on the main thread, when a request arrives, and judged
// once. File work then runs on the call queue's worker thread, so reading or writing a large file
// never holds up the windows; everything else runs on the main thread, at once when no call is
// ahead of it. Either way calls run one at a time and are answered in the order they arrived.
//
// A request holding a very long text (a file's content being written) comes in pieces: the
// relay sends each but the last as a piece, the last as an ordinary request, and the pieces are
// joined on the worker. A long answer may go back in parts the relay asks for one by one (the
// transport decides, with the window's answer_parts).
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "shell/core/backend_core.hpp"

namespace orvanta::shell::core {

namespace {

class ReplyWith final : public RelayReply {
public:
    explicit ReplyWith(std::function<void(CommandResult)> answer) : answer_(std::move(answer)) {}
    void answer(CommandResult result, WindowRecord*) override { answer_(std::move(result)); }
    void part(std::string_view text) override { answer_(nlohmann::json(std::string(text))); }
    void taken() override { answer_(nlohmann::json(nullptr)); }

private:
    std::function<void(CommandResult)> answer_;
};

bool names_shown_document(const WindowRecord& window, std::string_view document) {
    return !window.document_value.empty() && window.document_value == document;
}

}  // namespace

std::shared_ptr<RelayReply> reply_with(std::function<void(CommandResult)> answer) {
    return std::make_shared<ReplyWith>(std::move(answer));
}

void BackendCore::document_committed(WindowRecord& window) {
    window.answer_parts.clear();    // the page that was to take them is gone
    window.request_pieces.clear();  // ...or that was sending them
    auto value = bridge::make_document_value();
    if (!value) {
        // Without a value every call of the document is refused: safe, and said once.
        log::err("[Security] no random value for the document " + committed_address_hook(window) + ": " +
                 value.error());
        window.document_value.clear();
    } else {
        window.document_value = std::move(value).value();
        hand_document_value_hook(window, window.document_value);
    }
    first_page_committed(window);
}

void BackendCore::relay_message(WindowRecord& window, RelayMessage message,
                                std::shared_ptr<RelayReply> reply) {
    if (auto* request = std::get_if<RelayRequest>(&message)) {
        relay_request(window, request->message, reply);
        return;
    }
    if (auto* piece = std::get_if<RelayPiece>(&message)) {
        if (!names_shown_document(window, piece->document)) {
            reply->answer(make_error(std::string(bridge::kStaleDocumentError)), &window);
            return;
        }
        relay_piece(window, piece->take);
        reply->taken();
        return;
    }
    const auto& ask = std::get<RelayPartAsk>(message);
    if (!names_shown_document(window, ask.document)) {
        reply->answer(make_error(std::string(bridge::kStaleDocumentError)), &window);
        return;
    }
    const std::optional<bridge::AnswerPart> part = window.answer_parts.take(ask.token, ask.index);
    if (!part) {
        reply->answer(make_error("malformed page bridge request"), &window);
        return;
    }
    reply->part(part->view());
}

// A piece of a long request: kept for the request's last part, once the page is known to be
// allowed. A refused page's pieces are never kept, and said once per request.
void BackendCore::relay_piece(WindowRecord& window, const std::function<bridge::RequestPiece()>& take) {
    if (auto allowed = bridge::check_access(location_of(window), config_.security.remote_access); !allowed) {
        if (window.request_pieces.refuse()) log::out("[Security] Request pieces dropped: " + allowed.error());
        return;
    }
    window.request_pieces.add(take());
}

void BackendCore::relay_request(WindowRecord& window, const bridge::RequestPiece& message,
                                const std::shared_ptr<RelayReply>& reply) {
    const std::optional<std::string_view> text =
        bridge::request_of_document(message.get(), window.document_value);
    if (!text) {
        reply->answer(make_error(std::string(bridge::kStaleDocumentError)), &window);
        return;
    }
    const bool over_limit = window.request_pieces.over_limit();
    std::vector<bridge::RequestPiece> pieces = window.request_pieces.take();
    bridge::PageLocation caller = location_of(window);
    const auto deliver = [reply, weak = weak_from_this(), id = window.ref->id](CommandResult result) {
        // The window may have gone meanwhile; its page then takes nothing in parts.
        auto backend = weak.lock();
        reply->answer(std::move(result), backend ? backend->find(id) : nullptr);
    };
    // Answered without running, whatever its size: a refused page's text is not held a moment
    // longer than it takes to answer it in its turn.
    if (auto allowed = bridge::check_access(caller, config_.security.remote_access); !allowed) {
        deliver_in_turn(make_error(allowed.error()), deliver);
        return;
    }
    if (over_limit) {
        deliver_in_turn(make_error(bridge::pieces_too_large_error(bridge::kMaxRequestPiecesBytes)), deliver);
        return;
    }
    // The common call, answered at once: the reply goes straight out, with nothing more made.
    if (calls_->idle() && pieces.empty() && text->size() <= kDecodeOnMainThreadLimit) {
        bridge::PreparedRequest prepared = dispatcher_.decode(*text, caller);
        if (prepared.answer || prepared.main_thread) {
            reply->answer(dispatcher_.run(prepared), &window);
            return;
        }
        run_on_worker(std::move(prepared), deliver);
        return;
    }
    pieces.emplace_back(message, text->data());  // the request itself, without the document value
    queue_call(std::move(pieces), std::move(caller), deliver);
}

void BackendCore::run_on_worker(bridge::PreparedRequest prepared, bridge::CallQueue::Deliver deliver) {
    calls_->push([this, prepared = std::move(prepared)] { return dispatcher_.run(prepared); },
                 std::move(deliver));
}

// The access was judged on arrival, with the location read then: the worker only decodes.
void BackendCore::queue_call(std::vector<bridge::RequestPiece> pieces, bridge::PageLocation caller,
                             bridge::CallQueue::Deliver deliver) {
    calls_->push(
        [this, pieces = std::move(pieces), caller = std::move(caller)]() -> CommandResult {
            const std::string whole = pieces.size() > 1 ? bridge::join_pieces(pieces) : std::string();
            const bridge::PreparedRequest prepared = dispatcher_.decode(
                pieces.size() > 1 ? std::string_view(whole) : std::string_view(pieces.front().get()), caller);
            if (prepared.answer || !prepared.main_thread) return dispatcher_.run(prepared);
            auto outcome = calls_->on_main_thread([this, &prepared] { return dispatcher_.run(prepared); });
            if (!outcome) return make_error("the shell is ending");
            return std::move(*outcome);
        },
        std::move(deliver));
}

void BackendCore::deliver_in_turn(CommandResult answer, bridge::CallQueue::Deliver deliver) {
    if (calls_->idle()) {
        deliver(std::move(answer));
        return;
    }
    calls_->push([answer = std::move(answer)] { return answer; }, std::move(deliver));
}

}  // namespace orvanta::shell::core
