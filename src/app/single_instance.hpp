// SPDX-License-Identifier: MIT
// One instance of the application per user session. A start claims the session before it opens
// anything; when another instance already runs, that one is brought to the front instead.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/session_name.hpp"
#include "platform/instance_lock.hpp"

namespace orvanta::app {

// This process's claim to be the session's instance, held for the whole run.
class InstanceClaim {
public:
    InstanceClaim(std::unique_ptr<SessionName> name, std::unique_ptr<platform::InstanceLock> lock)
        : name_(std::move(name)), lock_(std::move(lock)) {}

    // Called on the main thread each time a later start asks this instance to show itself.
    void on_show_request(SessionName::ShowRequest show) { name_->on_show_request(std::move(show)); }
    // Gives the claim up at once, so that a start made from now on (relaunch_app's) is not refused.
    void release() {
        name_->release();
        lock_->release();
    }

private:
    std::unique_ptr<SessionName> name_;
    std::unique_ptr<platform::InstanceLock> lock_;
};

// The claim; nullptr when another instance of `identifier` runs in the session, after asking it
// to come to the front. The session's bus name decides first (its owner can be asked to show
// itself); the instance lock then refuses a second start where there is no bus, or where the
// running instance started without one. A claim that cannot be made at all (no safe place for the
// lock) lets the start go on: the user is never kept from starting the application. Each place
// passed over logs "[App] Verrou d'instance : dossier|fichier PATH ignoré (why)", and a start left
// without a lock logs "[App] Aucun verrou d'instance utilisable : démarrage sans protection contre
// une seconde instance".
std::unique_ptr<InstanceClaim> claim_instance(const std::string& identifier);

}  // namespace orvanta::app
