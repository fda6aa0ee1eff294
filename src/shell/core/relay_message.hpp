// SPDX-License-Identifier: MIT
// What a page's relay posts to the shell, as a backend's transport hands it to the core
// (BackendCore::relay_message), and how the transport answers it. The transport decodes only its
// engine's values (JSC values, WebView2 messages) into these; the rules (the document a call
// must name, request pieces and their bound, the access rule, which requests are decoded on the
// main thread) are the core's. The wire format is docs/bridge.md's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge/relay_channel.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::core {

struct WindowRecord;

// A request: the document value the relay holds, followed by the request's JSON text, held as
// the engine gave it.
struct RelayRequest {
    bridge::RequestPiece message;
};
// A piece of a long request but its last ({ piece, document }). `take` hands the piece over as
// the engine holds it, called only when the piece is kept (never for a refused page), and only
// during relay_message.
struct RelayPiece {
    std::string document;
    std::function<bridge::RequestPiece()> take;
};
// The ask for part `index` of the long answer `token` ({ part, index, document }), the numbers as
// the relay sent them (anything that is not a number comes as -1).
struct RelayPartAsk {
    std::string document;
    double token = -1;
    double index = -1;
};
using RelayMessage = std::variant<RelayRequest, RelayPiece, RelayPartAsk>;

// How the transport answers one relay message, in its engine's values. Main thread; exactly one
// of the calls, once.
class RelayReply {
public:
    virtual ~RelayReply() = default;
    // The answer to a request, or the refusal of any message. `window`: the record of the page
    // that asked while it is still there, else null (a transport that hands long answers over in
    // parts keeps them in its answer_parts, and sends a gone window's answer whole).
    virtual void answer(CommandResult result, WindowRecord* window) = 0;
    // The part of a long answer the relay asked for.
    virtual void part(std::string_view text) = 0;
    // A piece was taken (or dropped with its page's refusal, said once per request): nothing to say.
    virtual void taken() = 0;
};

// A reply for a transport that answers in command results only: a part as its text, a taken
// piece as null.
std::shared_ptr<RelayReply> reply_with(std::function<void(CommandResult)> answer);

}  // namespace orvanta::shell::core
