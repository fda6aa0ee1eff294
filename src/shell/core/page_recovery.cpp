// SPDX-License-Identifier: MIT
#include "shell/core/page_recovery.hpp"

#include "platform/log.hpp"
#include "shell/bridge/page_policy.hpp"

namespace orvanta::shell {

bool ReloadBudget::take(std::chrono::steady_clock::time_point now) {
    while (!taken_.empty() && now - taken_.front() >= period_) taken_.pop_front();
    if (static_cast<int>(taken_.size()) >= limit_) return false;
    taken_.push_back(now);
    return true;
}

std::string end_log_line(WebProcessEnd end) {
    const std::string_view reason = end == WebProcessEnd::MemoryLimit ? "limite de mémoire" : "plantage";
    return "[App] Le moteur d'affichage s'est arrêté (" + std::string(reason) + ") : rechargement";
}

RecoveryStep WindowRecovery::web_process_ended(WebProcessEnd end, const std::string& address) {
    log::out(end_log_line(end));
    // While the notice shows, the page to bring back is still the one it stands in for.
    const bool notice_showing = address == kNoticeAddress && !page_under_notice_.empty();
    const std::string page = notice_showing ? page_under_notice_ : address;
    RecoveryStep step;
    if (page.empty() || page == kNoticeAddress) return step;  // nothing was ever shown
    if (budget_.take(clock_())) {
        step.kind = RecoveryStep::Kind::Reload;
        step.address = page;
        return step;
    }
    // A page that keeps taking its process down would otherwise be reloaded for ever.
    auto nonce = bridge::make_style_nonce();
    step.kind = RecoveryStep::Kind::ShowNotice;
    step.notice_html =
        notice_page(language_ ? language_() : std::string(), page, nonce ? nonce.value() : std::string());
    page_under_notice_ = page;
    return step;
}

}  // namespace orvanta::shell
