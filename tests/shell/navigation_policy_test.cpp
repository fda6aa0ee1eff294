// SPDX-License-Identifier: MIT
// Which navigations and new-window requests leave the application, as every web view judges
// them. No display, no engine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/policy/navigation.hpp"

namespace orvanta::shell::policy {
namespace {

SecurityPolicy product_like_policy() {
    SecurityPolicy policy;
    policy.remote_access = {"localhost", {"main"}};
    policy.link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    return policy;
}

struct NavigationCase {
    const char* name;
    const char* address;
    bool by_user;
    bool new_window;
    NavigationVerdict verdict;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, IsJudgedAsAUserWouldExpect) {
    const NavigationCase& c = GetParam();
    EXPECT_EQ(judge_navigation(c.address, c.by_user, c.new_window, product_like_policy()), c.verdict);
    // A web view that tells new-window requests apart asks judge_new_window: the same verdict.
    if (c.new_window) {
        EXPECT_EQ(judge_new_window(c.address, product_like_policy()), c.verdict);
    }
}

using V = NavigationVerdict;
INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        NavigationCase{"UserLinkToTheServer", "http://localhost:8001/samples", true, false, V::Load},
        NavigationCase{"UserLinkToTheServerOverHttpsOtherPort", "https://localhost:5173/x", true, false,
                       V::Load},
        NavigationCase{"UserLinkToAnotherSite", "https://example.org/docs?page=1", true, false,
                       V::OpenOutside},
        // An address is not the name the rule holds.
        NavigationCase{"UserLinkToTheServerByAddress", "http://127.0.0.1:8001/", true, false, V::OpenOutside},
        NavigationCase{"UserMailLink", "mailto:someone@example.org", true, false, V::OpenOutside},
        NavigationCase{"UserFtpLinkRefused", "ftp://example.org/file", true, false, V::Refuse},
        NavigationCase{"UserFileLinkRefused", "file:///etc/passwd", true, false, V::Refuse},
        NavigationCase{"UserTelLinkTooShortRefused", "tel:1", true, false, V::Refuse},
        NavigationCase{"UserLinkToBlankPage", "about:blank", true, false, V::Load},
        NavigationCase{"UserLinkToBlob", "blob:http://localhost:8001/0b1c", true, false, V::Load},
        NavigationCase{"UserLinkToCompiledPage", "orvanta://app/index.html", true, false, V::Load},
        // The page's own scripts, its redirects and its frames' loads are the page's business.
        NavigationCase{"ScriptNavigationToAnotherSite", "https://example.org/", false, false, V::Load},
        NavigationCase{"HandOverToTheServer", "http://localhost:8001", false, false, V::Load},
        NavigationCase{"UnloadBeforeClose", "about:blank", false, false, V::Load},
        // A desktop window has no tabs: new windows go outside whatever the host.
        NavigationCase{"NewWindowToAnotherSite", "https://example.org/blank", true, true, V::OpenOutside},
        NavigationCase{"NewWindowToTheServer", "http://localhost:8001/report", true, true, V::OpenOutside},
        NavigationCase{"NewWindowByAScriptAlone", "https://example.org/popup", false, true, V::OpenOutside},
        NavigationCase{"NewBlankWindowRefused", "about:blank", true, true, V::Refuse},
        NavigationCase{"NewWindowWithAnUnreadableAddressRefused", "", true, true, V::Refuse}),
    [](const auto& info) { return std::string(info.param.name); });

// Only an address that opens outside reaches the system's handler; the handler's failure does
// not stop the view.
TEST(ActOutside, OnlyWhatOpensOutsideReachesTheHandler) {
    const struct {
        NavigationVerdict verdict;
        bool handler_fails;
        int opened;
    } cases[] = {
        {V::OpenOutside, false, 1}, {V::OpenOutside, true, 1}, {V::Refuse, false, 0}, {V::Load, false, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        act_outside("https://example.org/docs", c.verdict, [&](const std::string& link) -> Result<void> {
            opened.push_back(link);
            if (c.handler_fails) return make_error("no handler");
            return {};
        });
        ASSERT_EQ(static_cast<int>(opened.size()), c.opened) << static_cast<int>(c.verdict);
        if (c.opened == 1) {
            EXPECT_EQ(opened[0], "https://example.org/docs");
        }
    }
}

}  // namespace
}  // namespace orvanta::shell::policy
