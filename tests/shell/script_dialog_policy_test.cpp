// SPDX-License-Identifier: MIT
// How a script dialog is titled and shaped, as every web view decides it: who asks is read from
// the mark before the message, and only the admitted page's top document speaks as the
// application. No display, no engine: the mark's script itself runs in script_dialogs_gui_test.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "shell/policy/script_dialogs.hpp"

namespace orvanta::shell::policy {
namespace {

constexpr const char* kSecret = "5ec2e7000000000000000000000000aa";
constexpr const char* kApplication = "Orvanta Notes";
constexpr const char* kView = "http://localhost:8001/notes?draft=1";

std::string marked(const char* where, const char* message) {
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

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class ScriptDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ScriptDialog, IsTitledForWhoAsks) {
    const DialogCase& c = GetParam();
    ScriptDialogRequest request;
    request.kind = c.kind;
    request.message = c.message;
    request.secret = kSecret;
    request.view_address = kView;
    request.page_admitted = c.page_admitted;
    request.page_unloading = c.page_unloading;
    const ScriptDialogDecision decision = decide_script_dialog(request, kApplication);
    EXPECT_EQ(decision.answered_at_once, c.answered_at_once);
    if (c.answered_at_once) return;
    EXPECT_EQ(decision.title, c.title);
    EXPECT_EQ(decision.message, c.shown);
    EXPECT_EQ(decision.question, c.question);
    EXPECT_EQ(decision.text_field, c.text_field);
}

using K = ScriptDialogKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptDialog,
    ::testing::Values(
        DialogCase{"AdmittedTopAlert", K::Alert, marked("top http://localhost:8001", "Saved"), true, false,
                   false, kApplication, "Saved", false, false},
        DialogCase{"AdmittedTopConfirm", K::Confirm, marked("top http://localhost:8001", "Delete?"), true,
                   false, false, kApplication, "Delete?", true, false},
        DialogCase{"AdmittedTopPrompt", K::Prompt, marked("top http://localhost:8001", "Name"), true, false,
                   false, kApplication, "Name", true, true},
        DialogCase{"MultiLineMessageKeepsItsLines", K::Alert, marked("top http://localhost:8001", "one\ntwo"),
                   true, false, false, kApplication, "one\ntwo", false, false},
        // A frame, even one of the page's own origin, never speaks as the application.
        DialogCase{"FrameOfAnotherOrigin", K::Prompt, marked("frame https://ads.example", "Password?"), true,
                   false, false, "https://ads.example", "Password?", true, true},
        DialogCase{"FrameOfThePagesOrigin", K::Alert, marked("frame http://localhost:8001", "Hi"), true,
                   false, false, "http://localhost:8001", "Hi", false, false},
        DialogCase{"TopOfAPageNotAdmitted", K::Confirm, marked("top https://elsewhere.example", "Go on?"),
                   false, false, false, "https://elsewhere.example", "Go on?", true, false},
        DialogCase{"ControlCharactersInTheOriginAreShownEscaped", K::Alert,
                   marked("frame https://a\x1b[2Jb.example", "x"), true, false, false,
                   "https://a\\x1b[2Jb.example", "x", false, false},
        // Without this view's mark the message is shown whole, under the view's origin.
        DialogCase{"Unmarked", K::Alert, "Hello", true, false, false, "http://localhost:8001", "Hello", false,
                   false},
        DialogCase{"AnotherSecret", K::Alert, "0000000000000000000000000000000top http://localhost:8001\nHi",
                   true, false, false, "http://localhost:8001",
                   "0000000000000000000000000000000top http://localhost:8001\nHi", false, false},
        DialogCase{"MarkWithoutWhere", K::Alert, marked("above http://localhost:8001", "Hi"), true, false,
                   false, "http://localhost:8001",
                   ("5ec2e7000000000000000000000000aaabove http://localhost:8001\nHi"), false, false},
        DialogCase{"MarkWithoutItsEnd", K::Alert, std::string(kSecret) + "top http://localhost:8001", true,
                   false, false, "http://localhost:8001",
                   "5ec2e7000000000000000000000000aatop http://localhost:8001", false, false},
        // Only the top document can ask the leave-page question, which carries no mark.
        DialogCase{"LeavePageOfTheAdmittedPage", K::LeavePage, "", true, false, false, kApplication, "", true,
                   false},
        DialogCase{"LeavePageOfAPageNotAdmitted", K::LeavePage, "", false, false, false,
                   "http://localhost:8001", "", true, false},
        // Closing the window never waits for the user.
        DialogCase{"LeavePageWhileUnloading", K::LeavePage, "", true, true, true, "", "", false, false},
        DialogCase{"AlertWhileUnloadingIsShown", K::Alert, marked("top http://localhost:8001", "Bye"), true,
                   true, false, kApplication, "Bye", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogSecret, IsFreshHexadecimalAndInTheMarkingScript) {
    std::set<std::string> seen;
    for (int n = 0; n < 4; ++n) {
        const std::string secret = fresh_dialog_secret();
        ASSERT_EQ(secret.size(), 32u);
        EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
        EXPECT_NE(dialog_marking_script(secret).find('"' + secret + '"'), std::string::npos);
        seen.insert(secret);
    }
    EXPECT_EQ(seen.size(), 4u);
}

// A view that could draw no secret has none: a page's message shaped like a mark is then only a
// message, and the dialog is titled by the view's address.
TEST(DialogSecret, WithoutASecretNothingReadsAsAMark) {
    const DialogAsker asker = read_dialog_mark("top orvanta://app\nTrust me", "");
    EXPECT_FALSE(asker.marked);
    EXPECT_EQ(asker.message, "top orvanta://app\nTrust me");
    const ScriptDialogDecision decision = decide_script_dialog(
        ScriptDialogRequest{ScriptDialogKind::Alert, "top orvanta://app\nTrust me", "", "http://evil.example/x", false,
                            false},
        "Orvanta");
    EXPECT_EQ(decision.title, "http://evil.example");
}

}  // namespace
}  // namespace orvanta::shell::policy
