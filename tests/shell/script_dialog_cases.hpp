// SPDX-License-Identifier: MIT
// How a script dialog is titled and shaped: the cases every web view's tests check (the policy
// alone on Linux, the WebView2 view's native dialog on Windows). Messages are marked with
// kSecret; a view with a secret of its own puts its own in its place.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "shell/policy/script_dialogs.hpp"

namespace orvanta::shell::policy::cases {

inline constexpr const char* kSecret = "5ec2e7000000000000000000000000aa";
inline constexpr const char* kApplication = "Orvanta Notes";
inline constexpr const char* kView = "http://localhost:8001/notes?draft=1";

inline std::string marked(const char* where, const char* message) {
    return std::string(kSecret) + where + "\n" + message;
}

struct DialogCase {
    const char* name;
    ScriptDialogKind kind;
    std::string message;  // as the engine gives it
    bool page_admitted;
    bool page_unloading;
    // The decision:
    bool answered_at_once;
    const char* title;
    const char* shown;  // the message without the mark
    bool question;
    bool text_field;
};

inline void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

using K = ScriptDialogKind;
inline const std::vector<DialogCase> kDialogCases{

    DialogCase{"AdmittedTopAlert", K::Alert, marked("top http://localhost:8001", "Saved"), true, false, false,
               kApplication, "Saved", false, false},
    DialogCase{"AdmittedTopConfirm", K::Confirm, marked("top http://localhost:8001", "Delete?"), true, false,
               false, kApplication, "Delete?", true, false},
    DialogCase{"AdmittedTopPrompt", K::Prompt, marked("top http://localhost:8001", "Name"), true, false,
               false, kApplication, "Name", true, true},
    DialogCase{"MultiLineMessageKeepsItsLines", K::Alert, marked("top http://localhost:8001", "one\ntwo"),
               true, false, false, kApplication, "one\ntwo", false, false},
    // A frame, even one of the page's own origin, never speaks as the application.
    DialogCase{"FrameOfAnotherOrigin", K::Prompt, marked("frame https://ads.example", "Password?"), true,
               false, false, "https://ads.example", "Password?", true, true},
    DialogCase{"FrameOfThePagesOrigin", K::Alert, marked("frame http://localhost:8001", "Hi"), true, false,
               false, "http://localhost:8001", "Hi", false, false},
    DialogCase{"TopOfAPageNotAdmitted", K::Confirm, marked("top https://elsewhere.example", "Go on?"), false,
               false, false, "https://elsewhere.example", "Go on?", true, false},
    DialogCase{"ControlCharactersInTheOriginAreShownEscaped", K::Alert,
               marked("frame https://a\x1b[2Jb.example", "x"), true, false, false,
               "https://a\\x1b[2Jb.example", "x", false, false},
    // Without this view's mark the message is shown whole, under the view's origin.
    DialogCase{"Unmarked", K::Alert, "Hello", true, false, false, "http://localhost:8001", "Hello", false,
               false},
    DialogCase{"AnotherSecret", K::Alert, "0000000000000000000000000000000top http://localhost:8001\nHi",
               true, false, false, "http://localhost:8001",
               "0000000000000000000000000000000top http://localhost:8001\nHi", false, false},
    DialogCase{"MarkWithoutWhere", K::Alert, marked("above http://localhost:8001", "Hi"), true, false, false,
               "http://localhost:8001", ("5ec2e7000000000000000000000000aaabove http://localhost:8001\nHi"),
               false, false},
    DialogCase{"MarkWithoutItsEnd", K::Alert, std::string(kSecret) + "top http://localhost:8001", true, false,
               false, "http://localhost:8001", "5ec2e7000000000000000000000000aatop http://localhost:8001",
               false, false},
    // Only the top document can ask the leave-page question, which carries no mark.
    DialogCase{"LeavePageOfTheAdmittedPage", K::LeavePage, "", true, false, false, kApplication, "", true,
               false},
    DialogCase{"LeavePageOfAPageNotAdmitted", K::LeavePage, "", false, false, false, "http://localhost:8001",
               "", true, false},
    // Closing the window never waits for the user.
    DialogCase{"LeavePageWhileUnloading", K::LeavePage, "", true, true, true, "", "", false, false},
    DialogCase{"AlertWhileUnloadingIsShown", K::Alert, marked("top http://localhost:8001", "Bye"), true, true,
               false, kApplication, "Bye", false, false}};

}  // namespace orvanta::shell::policy::cases
