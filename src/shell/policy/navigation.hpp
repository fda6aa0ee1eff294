// SPDX-License-Identifier: MIT
// Which navigations a web view makes itself and which leave the application: a user's link to
// another site opens in the system's default handler (the user's browser, mail program...)
// instead of replacing the application in its own window, and so does every request for a new
// window, which a desktop window cannot honour. Every web view asks the same questions; only
// reading the engine's request and stopping its navigation are its own.
#pragma once

#include <string>
#include <string_view>

#include "shell/facilities/facilities.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::policy {

enum class NavigationVerdict {
    Load,         // the view loads it
    OpenOutside,  // the system's default handler opens it; the view stays where it is
    Refuse,       // nothing happens but one log line
};

// A user's navigation of a top-level page (or any request for a new window) to an address that
// is not the access rule's host opens outside when the link pattern admits it; other navigations
// load. Addresses the engine serves itself (about:, data:, blob:, the shell's own schemes) load.
// `by_user`: a link click, a form submission, or a script run in answer to a click or a key.
NavigationVerdict judge_navigation(std::string_view address, bool by_user, bool new_window,
                                   const SecurityPolicy& policy);

// A request for a new window (target=_blank, window.open): never a window of the view's own,
// whoever asks; the link facility's check tells whether the address opens outside.
NavigationVerdict judge_new_window(std::string_view address, const SecurityPolicy& policy);

// Carries out a verdict other than Load: OpenOutside hands the address to `open` (a failure is
// logged), Refuse logs that the address does not match the link pattern. The log lines show the
// address's scheme and host only:
//   "[Security] link <scheme://host> not opened: <why>"
void act_outside(const std::string& address, NavigationVerdict verdict, const facilities::LinkOpener& open);

}  // namespace orvanta::shell::policy
