// SPDX-License-Identifier: MIT
// What the relay and the shell's native handler agree on, whatever the backend: the value that
// binds each call to the document that made it, the index of a part of a long answer, and the
// pieces of a long request.
//
// Every document's relay holds a value of its own, drawn by the shell when the document commits
// and handed to the relay's isolated script world, where the page cannot read it. Each call names
// it; a call whose value is not the one of the document the window now shows comes from a
// document that has gone (a page calling from pagehide or unload after its successor committed,
// possibly from another web process) and is refused. Events carry it too, so an event judged for
// one document is dropped by the relay of any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orvanta::shell::bridge {

// A fresh document value: kDocumentValueLength hexadecimal digits from the OS's secure random
// source.
inline constexpr std::size_t kDocumentValueLength = 32;
Result<std::string> make_document_value();

// The script, evaluated in the relay's world once a document has committed, that gives the relay
// its value (also when the relay has not started yet: it then finds the value at its start).
std::string document_value_script(std::string_view value);

// A request as the relay posts it is the document value followed by the request's JSON text:
// the request when `message` starts with `value` (never for an empty value), otherwise nothing.
std::optional<std::string_view> request_of_document(std::string_view message, std::string_view value);

// The refusal of a call whose document value is not the shown document's.
inline constexpr std::string_view kStaleDocumentError =
    "page bridge access refused: the call comes from a document the window no longer shows";

// The part a relay asks for, as the number it sent: a whole number in [0, count); nothing for
// anything else (NaN, infinities, negative, fractional, too large).
std::optional<std::size_t> part_index(double index, std::size_t count);

// The most bytes of JSON text the pieces of one request may hold together: far more than any file
// a page writes through the bridge, far less than the memory a page could otherwise take.
inline constexpr std::size_t kMaxRequestPiecesBytes = std::size_t{1} << 30;  // 1 GiB
// The answer to a request whose pieces went over the limit.
std::string pieces_too_large_error(std::size_t limit);

// One piece of a long request: NUL-terminated text, held as the engine gave it (a copy of each
// piece would cost the main thread another pass over a file's content).
using RequestPiece = std::shared_ptr<const char>;

// The pieces of the long request a document is sending, up to a limit. A request whose pieces
// go over it is given up at once (what was kept is freed) and its remaining pieces are dropped;
// its last part is then answered with pieces_too_large_error.
class RequestPieces {
public:
    explicit RequestPieces(std::size_t limit = kMaxRequestPiecesBytes) : limit_(limit) {}

    // False when the piece was dropped because the request went over the limit.
    bool add(RequestPiece piece);
    bool over_limit() const { return over_limit_; }
    bool empty() const { return pieces_.empty(); }
    // Drops the request's pieces, its page being refused: true the first time for this request,
    // so that the refusal is reported once, not once per piece.
    bool refuse();
    // The pieces kept so far, for the request's last part to join; forgets the request.
    std::vector<RequestPiece> take();
    // Forgets the request (its document has gone, or its last part has come).
    void clear() { take(); }

private:
    std::size_t limit_;
    std::size_t bytes_ = 0;
    bool over_limit_ = false;
    bool refused_ = false;
    std::vector<RequestPiece> pieces_;
};

// The whole text of a request sent in pieces, its last one included. Any thread.
std::string join_pieces(const std::vector<RequestPiece>& pieces);

// Texts longer than this go to a relay that takes answers in parts, in parts of about this size
// (whole UTF-8 characters).
inline constexpr std::size_t kAnswerPartSize = 1024 * 1024;

// One part of a long answer: a stretch of the whole text, which it keeps alive.
struct AnswerPart {
    std::shared_ptr<const std::string> text;
    std::size_t begin = 0, end = 0;
    std::string_view view() const { return std::string_view(*text).substr(begin, end - begin); }
};

// The long answers of one document that its relay has still to take, part by part.
class AnswerParts {
public:
    struct Kept {
        std::uint64_t token;
        std::size_t count;
    };
    // Keeps `text` for its parts; the token and the count of parts the relay is told.
    Kept keep(std::string text);
    // Part `index` of the answer `token`, as the relay sent the numbers; nothing for an unknown
    // answer or an index that is not one of its parts. The answer is forgotten with its last part.
    std::optional<AnswerPart> take(double token, double index);
    // Forgets every answer (its document has gone).
    void clear() { answers_.clear(); }
    bool empty() const { return answers_.empty(); }

private:
    struct Answer {
        std::shared_ptr<const std::string> text;
        std::vector<std::size_t> ends;  // where each part ends
    };
    std::map<std::uint64_t, Answer> answers_;
    std::uint64_t last_token_ = 0;
};

}  // namespace orvanta::shell::bridge
