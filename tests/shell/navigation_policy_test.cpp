// SPDX-License-Identifier: MIT
// Which navigations and new-window requests leave the application, as every web view judges
// them. No display, no engine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "navigation_cases.hpp"
#include "shell/policy/navigation.hpp"

namespace orvanta::shell::policy {
namespace {

using namespace cases;

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, IsJudgedAsAUserWouldExpect) {
    const NavigationCase& c = GetParam();
    EXPECT_EQ(judge_navigation(c.address, c.by_user, c.new_window, product_like_policy()), c.verdict);
    // A web view that tells new-window requests apart asks judge_new_window: the same verdict.
    if (c.new_window) {
        EXPECT_EQ(judge_new_window(c.address, product_like_policy()), c.verdict);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Navigation, ::testing::ValuesIn(kNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only an address that opens outside reaches the system's handler; the handler's failure does
// not stop the view.
TEST(ActOutside, OnlyWhatOpensOutsideReachesTheHandler) {
    using V = NavigationVerdict;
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
