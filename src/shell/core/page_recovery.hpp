// SPDX-License-Identifier: MIT
// What a window does when the web engine's process behind its page ends: the page is loaded
// again, a few times; when the process keeps ending, a short notice with a reload button takes
// the page's place instead of a blank view. Platform-neutral: a backend reports the end and
// loads what it is told. Main thread only.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta::shell {

// Why a web process ended, among the ends the shell did not ask for itself.
enum class WebProcessEnd {
    Crashed,
    MemoryLimit,
};

using RecoveryClock = std::function<std::chrono::steady_clock::time_point()>;

// At most `limit` reloads within any `period` (a sliding window); a reload exactly `period`
// after an earlier one no longer counts that one.
class ReloadBudget {
public:
    explicit ReloadBudget(int limit = 3, std::chrono::seconds period = std::chrono::seconds(60))
        : limit_(limit), period_(period) {}

    // True, and the reload counted, when one more is allowed at `now`.
    bool take(std::chrono::steady_clock::time_point now);

private:
    int limit_;
    std::chrono::seconds period_;
    std::deque<std::chrono::steady_clock::time_point> taken_;
};

// The notice's texts in the interface language ("en": English; any other: French).
struct NoticeTexts {
    std::string_view message;
    std::string_view button;
};
NoticeTexts notice_texts(std::string_view language);

// The notice as a whole HTML document: the texts escaped, a button that is a link to
// `page_address`, no script, and a policy (in the document itself, since it is not served)
// that admits nothing but its own style, by `style_nonce`; without a nonce it goes unstyled.
std::string notice_page(std::string_view language, std::string_view page_address,
                        std::string_view style_nonce);

// The address the backend shows the notice under: a document of no origin, which the access rule
// refuses, so the notice can never reach the bridge whatever page it replaces.
inline constexpr std::string_view kNoticeAddress = "about:blank";

struct RecoveryStep {
    enum class Kind {
        Reload,      // load `address` again
        ShowNotice,  // show `notice_html` under kNoticeAddress
        Nothing,     // no page to recover
    };
    Kind kind = Kind::Nothing;
    std::string address;
    std::string notice_html;
};

// One window's recovery. `language` gives the interface language when asked, at the moment of
// each end (the user may have changed it since the start).
class WindowRecovery {
public:
    explicit WindowRecovery(std::function<std::string()> language,
                            RecoveryClock clock = std::chrono::steady_clock::now)
        : language_(std::move(language)), clock_(std::move(clock)) {}

    // The window's web process ended while it showed `address` (the notice's address while the
    // notice shows). Logs the end on the standard output and says what to load.
    RecoveryStep web_process_ended(WebProcessEnd end, const std::string& address);

private:
    std::function<std::string()> language_;
    RecoveryClock clock_;
    ReloadBudget budget_;
    std::string page_under_notice_;  // the page the notice stands in for
};

// "[App] Le moteur d'affichage s'est arrêté (plantage) : rechargement", or "(limite de mémoire)".
std::string end_log_line(WebProcessEnd end);

}  // namespace orvanta::shell
