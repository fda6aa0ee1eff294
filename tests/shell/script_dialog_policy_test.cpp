// SPDX-License-Identifier: MIT
// How a script dialog is titled and shaped, as every web view decides it: who asks is read from
// the mark before the message, and only the admitted page's top document speaks as the
// application. No display, no engine: the mark's script itself runs in script_dialogs_gui_test.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "script_dialog_cases.hpp"
#include "shell/policy/script_dialogs.hpp"

namespace orvanta::shell::policy {
namespace {

using namespace cases;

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

INSTANTIATE_TEST_SUITE_P(Cases, ScriptDialog, ::testing::ValuesIn(kDialogCases),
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
    const ScriptDialogDecision decision =
        decide_script_dialog(ScriptDialogRequest{ScriptDialogKind::Alert, "top orvanta://app\nTrust me", "",
                                                 "http://evil.example/x", false, false},
                             "Orvanta");
    EXPECT_EQ(decision.title, "http://evil.example");
}

}  // namespace
}  // namespace orvanta::shell::policy
