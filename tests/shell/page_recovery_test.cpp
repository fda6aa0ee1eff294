// SPDX-License-Identifier: MIT
// The recovery of a window whose web process ends, without a display: the reload rule on an
// injected clock, the log lines, and the notice page that takes over past the rule.
#include "shell/core/page_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child.hpp"
#include "output_capture.hpp"

namespace {

using namespace std::chrono_literals;
using orvanta::shell::RecoveryStep;
using orvanta::shell::ReloadBudget;
using orvanta::shell::WebProcessEnd;
using orvanta::shell::WindowRecovery;
using Clock = std::chrono::steady_clock;

struct BudgetCase {
    const char* name;
    std::vector<std::chrono::milliseconds> ends;  // since the first
    std::vector<bool> reloaded;
};

TEST(ReloadBudget, AllowsThreeReloadsInAnySixtySeconds) {
    const std::vector<BudgetCase> cases{
        {"four at once", {0ms, 1ms, 2ms, 3ms}, {true, true, true, false}},
        {"the fourth just inside the minute", {0ms, 10s, 20s, 59'999ms}, {true, true, true, false}},
        {"the fourth a minute after the first", {0ms, 10s, 20s, 60s}, {true, true, true, true}},
        {"a refused end is not counted", {0ms, 1s, 2s, 3s, 61s}, {true, true, true, false, true}},
        {"the window slides", {0ms, 30s, 45s, 70s, 80s, 90s}, {true, true, true, true, false, true}},
        {"spread out", {0ms, 40s, 80s, 120s, 160s}, {true, true, true, true, true}},
    };
    const Clock::time_point start{1h};
    for (const BudgetCase& test : cases) {
        ReloadBudget budget;
        std::vector<bool> reloaded;
        for (const auto end : test.ends) reloaded.push_back(budget.take(start + end));
        EXPECT_EQ(reloaded, test.reloaded) << test.name;
    }
}

// A window's recovery on a clock the test moves, its log lines captured.
class Recovery : public ::testing::Test {
protected:
    WindowRecovery recovery{[this] { return language; }, [this] { return now; }};
    std::string language = "fr";
    Clock::time_point now{1h};
    orvanta::testing::TempFolder folder;

    RecoveryStep end(WebProcessEnd kind, const std::string& address,
                     std::vector<std::string>* log = nullptr) {
        orvanta::testing::OutputCapture capture(folder.path());
        RecoveryStep step = recovery.web_process_ended(kind, address);
        capture.restore();
        if (log != nullptr) *log = capture.out_lines();
        return step;
    }
};

TEST_F(Recovery, EachEndIsLoggedWithItsReason) {
    const std::vector<std::pair<WebProcessEnd, std::string>> cases{
        {WebProcessEnd::Crashed, "[App] Le moteur d'affichage s'est arrêté (plantage) : rechargement"},
        {WebProcessEnd::MemoryLimit,
         "[App] Le moteur d'affichage s'est arrêté (limite de mémoire) : rechargement"},
    };
    for (const auto& [kind, line] : cases) {
        std::vector<std::string> log;
        end(kind, "http://localhost:8001/", &log);
        EXPECT_EQ(log, std::vector<std::string>{line});
    }
}

TEST_F(Recovery, ThreeEndsReloadThePageAndTheFourthShowsTheNoticeInTheLanguageOfTheMoment) {
    const std::string page = "http://localhost:8001/projects?id=3";
    for (int i = 0; i < 3; ++i) {
        const RecoveryStep step = end(WebProcessEnd::Crashed, page);
        EXPECT_EQ(step.kind, RecoveryStep::Kind::Reload);
        EXPECT_EQ(step.address, page);
        now += 1s;
    }
    std::vector<std::string> log;
    const RecoveryStep notice = end(WebProcessEnd::MemoryLimit, page, &log);
    ASSERT_EQ(notice.kind, RecoveryStep::Kind::ShowNotice);
    EXPECT_NE(
        notice.notice_html.find("<p>L&#39;affichage d&#39;Orvanta s&#39;est arrêté plusieurs fois.</p>"),
        std::string::npos);
    EXPECT_NE(notice.notice_html.find("<a href=\"" + page + "\" role=\"button\">Recharger</a>"),
              std::string::npos);
    EXPECT_EQ(log.size(), 1u) << "the fourth end is logged too";

    // The notice's own process ends: still the notice, now in the language the user chose since,
    // and still for the page it stands in for.
    language = "en";
    const RecoveryStep again = end(WebProcessEnd::Crashed, std::string(orvanta::shell::kNoticeAddress));
    ASSERT_EQ(again.kind, RecoveryStep::Kind::ShowNotice);
    EXPECT_NE(again.notice_html.find("<p>Orvanta&#39;s display stopped several times.</p>"),
              std::string::npos);
    EXPECT_NE(again.notice_html.find("<a href=\"" + page + "\" role=\"button\">Reload</a>"),
              std::string::npos);

    // Once the minute has passed, the page under the notice is loaded again.
    now += 60s;
    const RecoveryStep later = end(WebProcessEnd::Crashed, std::string(orvanta::shell::kNoticeAddress));
    EXPECT_EQ(later.kind, RecoveryStep::Kind::Reload);
    EXPECT_EQ(later.address, page);
}

TEST_F(Recovery, AWindowThatShowedNothingHasNothingToReload) {
    EXPECT_EQ(end(WebProcessEnd::Crashed, "").kind, RecoveryStep::Kind::Nothing);
    EXPECT_EQ(end(WebProcessEnd::Crashed, std::string(orvanta::shell::kNoticeAddress)).kind,
              RecoveryStep::Kind::Nothing);
}

TEST(NoticePage, EscapesWhatItShowsAndAdmitsOnlyItsOwnStyle) {
    const std::string html = orvanta::shell::notice_page(
        "en", "http://localhost:8001/a?x=\"><script>alert(1)</script>&y='", "bm9uY2U=");
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(
        html.find(
            "href=\"http://localhost:8001/a?x=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;y=&#39;\""),
        std::string::npos);
    EXPECT_NE(
        html.find(
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src &#39;none&#39;; "
            "style-src &#39;nonce-bm9uY2U=&#39;; base-uri &#39;none&#39;; form-action &#39;none&#39;\">"),
        std::string::npos);
    EXPECT_NE(html.find("<style nonce=\"bm9uY2U=\">"), std::string::npos);
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);

    // Without a nonce, no style at all rather than one the policy would have to let in unchecked.
    const std::string plain = orvanta::shell::notice_page("fr", "orvanta://localhost/splash.html", "");
    EXPECT_EQ(plain.find("<style"), std::string::npos);
    EXPECT_NE(plain.find("style-src &#39;none&#39;"), std::string::npos);
    EXPECT_NE(plain.find("<a href=\"orvanta://localhost/splash.html\" role=\"button\">Recharger</a>"),
              std::string::npos);
}

}  // namespace
