// SPDX-License-Identifier: MIT
#include "app/single_instance.hpp"

#include "platform/log.hpp"
#include "shell/shell.hpp"

namespace orvanta::app {

namespace {

using PassedOver = platform::InstanceLock::PassedOver;

// Builds the log line for one skipped lock place. The switch has no default, so a compiler that
// checks enum switches can point out a newly added reason.
std::string passed_over_line(const PassedOver& place) {
    switch (place.why) {
        case PassedOver::Why::FolderOfAnotherUser:
            return "[App] Verrou d'instance : dossier " + place.place +
                   " ignoré (il appartient à un autre utilisateur)";
        case PassedOver::Why::FolderWritableByOthers:
            return "[App] Verrou d'instance : dossier " + place.place +
                   " ignoré (d'autres utilisateurs peuvent y écrire)";
        case PassedOver::Why::FileNotTheUsers:
            return "[App] Verrou d'instance : fichier " + place.place +
                   " ignoré (ce n'est pas un fichier de l'utilisateur)";
        case PassedOver::Why::NameTakenByAnotherUser:
            return "[App] Verrou d'instance : " + place.place + " ignoré (pris par un autre utilisateur)";
    }
    // Reached only by a value outside the cases above; report_lock would then log an empty line.
    return {};
}

// A lock that another user could hold first would keep every start out; such places are passed
// over, and the user is told when the start is left without any lock.
void report_lock(const platform::InstanceLock& lock) {
    // Skipped places are logged even when a lock was obtained in the end.
    for (const auto& place : lock.passed_over()) log::out(passed_over_line(place));
    if (lock.state() == platform::InstanceLock::State::Unavailable) {
        log::out(
            "[App] Aucun verrou d'instance utilisable : démarrage sans protection contre une seconde "
            "instance");
    }
}

}  // namespace

std::unique_ptr<InstanceClaim> claim_instance(const std::string& identifier) {
    auto name = SessionName::claim(identifier);
    // SessionName::claim has already sent the owner the request to show itself, so nothing is left
    // to do and no lock is attempted.
    if (name->state() == SessionName::State::OwnedByAnother) return nullptr;
    auto lock = std::make_unique<platform::InstanceLock>(identifier);
    report_lock(*lock);
    // Here the bus found no other owner, so the running instance is asked through the shell
    // instead. Returning also destroys `name`, which drops this start's own hold on it. An
    // Unavailable lock is not refused: it falls through and the claim is made without protection.
    if (lock->state() == platform::InstanceLock::State::HeldByAnother) {
        shell::present_other_instance();
        return nullptr;
    }
    return std::make_unique<InstanceClaim>(std::move(name), std::move(lock));
}

}  // namespace orvanta::app
