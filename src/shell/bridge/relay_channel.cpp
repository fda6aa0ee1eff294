// SPDX-License-Identifier: MIT
#include "shell/bridge/relay_channel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "platform/platform.hpp"
#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

// Supports the channel between relay and shell in both directions. A document value is generated
// and handed to the relay by script, and request_of_document accepts only messages that begin with
// it. Large requests gather in RequestPieces under a byte limit until take() empties it and
// join_pieces makes one text. Long answers go the other way: AnswerParts keeps the text under a
// token and gives it out part by part.
Result<std::string> make_document_value() { return platform::random_hex(kDocumentValueLength / 2); }

std::string document_value_script(std::string_view value) {
    const std::string literal = to_json_text(nlohmann::json(std::string(value)));
    // Kept on the world's global as well, for a relay that starts after this has run.
    return "globalThis.__orvantaDocument = " + literal +
           "; if (typeof globalThis.__orvantaTakeDocument === 'function') globalThis.__orvantaTakeDocument(" +
           literal + ");";
}

std::optional<std::string_view> request_of_document(std::string_view message, std::string_view value) {
    // Every text starts with an empty one, so an empty value would otherwise match any message.
    // The result is a view into `message` and must not outlive it.
    if (value.empty() || !message.starts_with(value)) return std::nullopt;
    return message.substr(value.size());
}

std::optional<std::size_t> part_index(double index, std::size_t count) {
    // The range is checked before the cast, because converting NaN or an out-of-range double to an
    // integer is undefined. With a count of 3, 2 is accepted while 3, -1 and 1.5 are not.
    if (!std::isfinite(index) || index < 0 || index >= static_cast<double>(count) ||
        std::floor(index) != index) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

std::string pieces_too_large_error(std::size_t limit) {
    return "page bridge request too large: its pieces hold more than " + std::to_string(limit) + " bytes";
}

bool RequestPieces::add(RequestPiece piece) {
    if (over_limit_ || refused_) return false;
    const std::size_t size = std::strlen(piece.get());
    // bytes_ never exceeds limit_, so the subtraction cannot wrap. With a limit of 100 and 70
    // bytes held, a piece of 31 is too much. Everything held is then dropped, and further pieces
    // are turned away until take().
    if (size > limit_ - bytes_) {
        pieces_.clear();
        bytes_ = 0;
        over_limit_ = true;
        return false;
    }
    bytes_ += size;
    pieces_.push_back(std::move(piece));
    return true;
}

bool RequestPieces::refuse() {
    pieces_.clear();
    bytes_ = 0;
    // True only for the first refusal since the last take(), so a caller can report it once.
    return !std::exchange(refused_, true);
}

std::vector<RequestPiece> RequestPieces::take() {
    bytes_ = 0;
    over_limit_ = false;
    refused_ = false;
    return std::exchange(pieces_, {});
}

std::string join_pieces(const std::vector<RequestPiece>& pieces) {
    std::size_t size = 0;
    for (const auto& piece : pieces) size += std::strlen(piece.get());
    std::string text;
    text.reserve(size);
    for (const auto& piece : pieces) text += piece.get();
    return text;
}

AnswerParts::Kept AnswerParts::keep(std::string text) {
    auto held = std::make_shared<const std::string>(std::move(text));
    std::vector<std::size_t> ends;
    std::size_t end = 0;
    while (end < held->size()) {
        // A cut inside a UTF-8 character moves forward past its continuation bytes, so a part can
        // be slightly longer than kAnswerPartSize. An empty text has no parts.
        end = std::min(end + kAnswerPartSize, held->size());
        while (end < held->size() && (static_cast<unsigned char>((*held)[end]) & 0xC0) == 0x80) ++end;
        ends.push_back(end);
    }
    const Kept kept{++last_token_, ends.size()};
    answers_.emplace(kept.token, Answer{std::move(held), std::move(ends)});
    return kept;
}

std::optional<AnswerPart> AnswerParts::take(double token, double index) {
    const std::optional<std::size_t> known = part_index(token, SIZE_MAX);
    auto found = known ? answers_.find(*known) : answers_.end();
    if (found == answers_.end()) return std::nullopt;
    const std::vector<std::size_t>& ends = found->second.ends;
    const std::optional<std::size_t> at = part_index(index, ends.size());
    if (!at) return std::nullopt;
    // Built before the erase, since `ends` and `found` refer to the entry. Taking the last part
    // drops the answer, so the others must be taken first.
    AnswerPart part{found->second.text, *at == 0 ? 0 : ends[*at - 1], ends[*at]};
    if (*at + 1 == ends.size()) answers_.erase(found);
    return part;
}

}  // namespace orvanta::shell::bridge
