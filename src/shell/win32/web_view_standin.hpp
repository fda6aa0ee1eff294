// SPDX-License-Identifier: MIT
// The tests' web view: it shows nothing, writes down everything it is asked to do, and calls the
// bridge as a page in it would. Its journal outlives the view, so a test can read what a window
// was asked after the window has gone.
//
// Journal lines:
//   load <address>               a navigation (committed at once, unless commits are held)
//   served <status> <type>       the answer to a compiled-in page's load
//   eval <script>                a script for the page
//   event <script>               an event delivery for the page's bridge listeners
//   edit cut|copy|paste|select_all
// The document value each commit hands the view is kept, not written down: the view's relay
// names it in the calls it sends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/relay_channel.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::win32::standin {

// Everything the views of windows labelled `label` were asked, oldest first, across every view
// made since the last forget_all().
std::vector<std::string> journal(const std::string& label);
void forget_all();

// Main thread. Sends one bridge request (JSON text) from the page in the live window labelled
// `label`, as the page script would; nullopt when there is no such window.
std::optional<CommandResult> page_call(const std::string& label, std::string_view request);

// The value the view in the live window labelled `label` was given for its document; nullopt
// when there is no such window.
std::optional<std::string> document_value(const std::string& label);
// What the relay got back for one message, and whether it came at once, inside the post, or
// later, through the main thread's messages (a call queued, or decoded on the worker).
struct RelayAnswer {
    CommandResult result;
    bool at_once = false;
};
// Main thread. The relay of the page in the live window labelled `label` posts a request naming
// `document` (the request is the value followed by `request`), or a piece of a long request;
// nullopt when there is no such window.
std::optional<RelayAnswer> relay_request(const std::string& label, std::string_view document,
                                         std::string_view request);
std::optional<RelayAnswer> relay_piece(const std::string& label, std::string_view document,
                                       bridge::RequestPiece piece);
// Main thread. The page in that window navigates to `address` (a link, a redirect): it is the
// committed address from now on. False when there is no such window.
bool navigate(const std::string& label, const std::string& address);

// Main thread. From now until forget_all(), a load in a window labelled `label` is written down
// but does not commit: the view keeps its committed address and the backend hears nothing, as
// with an engine whose page is still on its way.
void hold_commits(const std::string& label);
// Main thread. Commits the load held in the live window labelled `label`; false when there is
// none.
bool commit(const std::string& label);

}  // namespace orvanta::shell::win32::standin
