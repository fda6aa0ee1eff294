// SPDX-License-Identifier: MIT
#include "app/single_instance.hpp"

#include "shell/shell.hpp"

namespace orvanta::app {

std::unique_ptr<InstanceClaim> claim_instance(const std::string& identifier) {
    auto name = SessionName::claim(identifier);
    if (name->state() == SessionName::State::OwnedByAnother) return nullptr;
    auto lock = std::make_unique<platform::InstanceLock>(identifier);
    if (lock->state() == platform::InstanceLock::State::HeldByAnother) {
        shell::present_other_instance();
        return nullptr;
    }
    return std::make_unique<InstanceClaim>(std::move(name), std::move(lock));
}

}  // namespace orvanta::app
