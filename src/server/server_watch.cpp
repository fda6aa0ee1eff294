// SPDX-License-Identifier: MIT
#include "server/server_watch.hpp"

#include <chrono>
#include <mutex>

namespace orvanta::server {

std::optional<platform::ProcessEnd> take_unexpected_end(ServerSlot& slot) {
    if (slot.ending || !slot.process) return std::nullopt;
    const std::optional<platform::ProcessEnd> end = platform::process_end(*slot.process);
    if (end) slot.process.reset();
    return end;
}

void take_wanted_hold(ServerSlot& slot) {
    if (!slot.wanted_hold) return;
    if (slot.ending || std::chrono::steady_clock::now() >= slot.wanted_hold->until) {
        slot.wanted_hold.reset();
        return;
    }
    if (auto taken = platform::hold_loopback_port(slot.wanted_hold->family, slot.wanted_hold->port)) {
        slot.port_hold = std::move(taken).value();
        slot.wanted_hold.reset();
    }
}

std::optional<platform::ProcessEnd> watch_server(ServerSlot& slot, unsigned interval_ms) {
    // The slot's lock is held whenever the process is looked at, so the stop sequence, which
    // holds it throughout, either finds the process still recorded or finds it already taken.
    std::unique_lock lock(slot.mutex);
    for (;;) {
        if (slot.ending || !slot.process) return std::nullopt;
        if (auto end = take_unexpected_end(slot)) return end;
        take_wanted_hold(slot);
        slot.ending_set.wait_for(lock, std::chrono::milliseconds(interval_ms), [&] { return slot.ending; });
    }
}

}  // namespace orvanta::server
