// SPDX-License-Identifier: MIT
// A page's alert, confirm, prompt or leave-page question as a native dialog, modal to the page's
// window: the title and buttons the page policy decided, and a text field for a prompt. A task
// dialog or message box has no text field, so the dialog is built from a template in memory.
#pragma once

#include <optional>
#include <string>

#include "platform/windows/win32.hpp"
#include "shell/policy/script_dialogs.hpp"

namespace orvanta::shell::win32 {

// The user's answer: OK (with the prompt's text), or nullopt for Cancel, Escape or the close box.
using ScriptDialogAnswer = std::optional<std::string>;

// Shows the dialog and returns once it is answered (a modal loop of its own runs meanwhile).
// `default_text` fills a prompt's field.
ScriptDialogAnswer show_script_dialog_box(HWND owner, const policy::ScriptDialogDecision& shown,
                                          const std::string& default_text);

}  // namespace orvanta::shell::win32
