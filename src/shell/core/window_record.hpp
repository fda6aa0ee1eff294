// SPDX-License-Identifier: MIT
// What the shell core knows of one window, whatever toolkit draws it. A backend derives its own
// record from it and adds the native window and web view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/bridge/relay_channel.hpp"

namespace orvanta::shell::core {

struct WindowRecord {
    virtual ~WindowRecord() = default;

    std::shared_ptr<const detail::WindowRef> ref;
    // Events are reported only once the window is registered: never during its native creation.
    bool ready = false;
    // Its close is under way (its page unloading, then the close request reported): a second
    // request meanwhile is the same close.
    bool closing = false;
    // Where it is and how large its client area is, as last reported. -1 until known.
    int x = -1, y = -1, width = -1, height = -1;
    // Scripts asked for before the first page committed run in it once it has, in order: run
    // earlier, they would run in the empty document the page then replaces.
    bool scripts_may_run = false;
    std::vector<std::string> held_scripts;
    // The bridge's side of the shown document, made anew when a document commits: the value its
    // relay knows it by (calls must name it, events are addressed to it; empty when none could be
    // drawn, and every call is then refused), the pieces of the long request it is sending, and
    // the long answers it has still to take in parts.
    std::string document_value;
    bridge::RequestPieces request_pieces;
    bridge::AnswerParts answer_parts;
};

}  // namespace orvanta::shell::core
