// SPDX-License-Identifier: MIT
#include "server/server_watch.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/port_owner.hpp"
#include "server/port_holders.hpp"

namespace orvanta::server {

std::optional<ForeignListener> ListenerWatch::look(std::uint32_t server_pid) {
    std::vector<std::uint64_t> listed = platform::listening_socket_ids(port_);
    std::sort(listed.begin(), listed.end());
    if (std::includes(judged_.begin(), judged_.end(), listed.begin(), listed.end())) return std::nullopt;
    if (const std::optional<ForeignListener> foreign = foreign_listener(port_, server_pid)) return foreign;
    judged_ = std::move(listed);
    return std::nullopt;
}

std::optional<platform::ProcessEnd> take_unexpected_end(ServerSlot& slot) {
    if (slot.ending || !slot.process) return std::nullopt;
    const std::optional<platform::ProcessEnd> end = platform::process_end(*slot.process);
    if (end) slot.process.reset();
    return end;
}

std::optional<WatchEnd> watch_server(ServerSlot& slot, std::uint16_t port, unsigned interval_ms,
                                     unsigned listener_interval_ms) {
    using clock = std::chrono::steady_clock;
    ListenerWatch listeners(port);
    auto next_look = clock::now();
    // The slot's lock is held whenever the process is looked at, so the stop sequence, which
    // holds it throughout, either finds the process still recorded or finds it already taken.
    std::unique_lock lock(slot.mutex);
    for (;;) {
        if (slot.ending || !slot.process) return std::nullopt;
        if (auto end = take_unexpected_end(slot)) return WatchEnd{end, std::nullopt};
        if (port != 0 && clock::now() >= next_look) {
            const std::uint32_t server = slot.process->pid();
            // Reading the process table takes a moment: the stop sequence does not wait for it.
            lock.unlock();
            std::optional<ForeignListener> foreign = listeners.look(server);
            lock.lock();
            next_look = clock::now() + std::chrono::milliseconds(listener_interval_ms);
            if (foreign && !slot.ending && slot.process) return WatchEnd{std::nullopt, std::move(foreign)};
            continue;
        }
        slot.ending_set.wait_for(lock, std::chrono::milliseconds(interval_ms), [&] { return slot.ending; });
    }
}

}  // namespace orvanta::server
