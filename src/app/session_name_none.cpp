// SPDX-License-Identifier: MIT
// Where there is no session bus (Windows), the name guards nothing.
#include "app/session_name.hpp"

namespace orvanta::app {

namespace {

class NoSessionName final : public SessionName {
public:
    State state() const override { return State::NoBus; }
    void on_show_request(ShowRequest) override {}
    void release() override {}
};

}  // namespace

std::unique_ptr<SessionName> SessionName::claim(const std::string&) {
    return std::make_unique<NoSessionName>();
}

}  // namespace orvanta::app
