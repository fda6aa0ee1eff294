// SPDX-License-Identifier: MIT
// Script dialogs (alert, confirm, prompt and the leave-page question) as a desktop application
// shows them: titled with the application's name instead of "JavaScript - <address>" for the
// page the access rule admits, and with the asking document's origin for anything else, so no
// other document can speak as the application.
//
// Engines do not say which frame a dialog comes from, so every document's alert, confirm and
// prompt (a script in each frame, before the page's own) put a mark before the message: the
// view's secret, whether the document is the top one, and its origin. A document cannot make the
// mark of another: the secret is never in the page's reach, and a frame cannot call another
// origin's functions.
#pragma once

#include <string>
#include <string_view>

namespace orvanta::shell::policy {

enum class ScriptDialogKind { Alert, Confirm, Prompt, LeavePage };

// A fresh secret for one web view's marks: 32 hexadecimal digits, or empty when no random value
// can be drawn (no mark is then read as one).
std::string fresh_dialog_secret();

// The script that marks the dialogs of every document. It runs before the page's scripts, in the
// page's world, in every frame.
std::string dialog_marking_script(std::string_view secret);

// Who asks, as the mark before a message tells.
struct DialogAsker {
    bool marked = false;  // the message carries a well-formed mark of this secret
    bool top = false;     // the top document asks
    std::string origin;   // the asking document's origin, as the mark gives it
    std::string message;  // the message without the mark
};
DialogAsker read_dialog_mark(std::string_view message, std::string_view secret);

// Everything a web view needs to show one script dialog.
struct ScriptDialogRequest {
    ScriptDialogKind kind = ScriptDialogKind::Alert;
    std::string_view message;       // as the engine gives it, the mark included
    std::string_view secret;        // the view's secret
    std::string_view view_address;  // the address the view shows
    bool page_admitted = false;     // the access rule admits the page the view shows
    bool page_unloading = false;    // the view is unloading its page before its window closes
};

struct ScriptDialogDecision {
    // Answered at once, without a dialog: closing the window never waits for the user, the page
    // is leaving either way ("leave", for the leave-page question).
    bool answered_at_once = false;
    std::string title;
    std::string message;      // without the mark
    bool question = false;    // OK and Cancel (confirm, prompt, leave page); OK alone for alert
    bool text_field = false;  // a prompt's text field
};

// The application's name (`application_title`) for the admitted page's top document; the
// asking document's origin (or, unmarked, the view's) for anything else. An unmarked leave-page
// question is the top document's: only it can ask one.
ScriptDialogDecision decide_script_dialog(const ScriptDialogRequest& request,
                                          std::string_view application_title);

}  // namespace orvanta::shell::policy
