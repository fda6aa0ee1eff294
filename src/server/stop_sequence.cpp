// SPDX-License-Identifier: MIT
#include "server/stop_sequence.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/log.hpp"
#include "platform/platform.hpp"
#include "server/endpoints.hpp"

namespace orvanta::server {

namespace {
// Time the server gets to wind down on its own before it is ended regardless.
constexpr unsigned kGraceAfterShutdownRequestMs = 500;
// How often, during that time, the shell looks whether the server has ended.
constexpr unsigned kEndCheckIntervalMs = 5;

// The grace pause, cut short as soon as the server has ended: a server that exits on its stop
// request does not hold the shell for the rest of it.
void give_grace(platform::ChildProcess& process) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(kGraceAfterShutdownRequestMs);
    while (!platform::process_end(process)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return;
        platform::sleep_ms(std::min<unsigned>(kEndCheckIntervalMs, static_cast<unsigned>(left)));
    }
}

void end_with_names(platform::ChildProcess& process, ServerSlot& slot, const ServerNames& names) {
    platform::terminate_and_wait(process);  // a no-op for a server that has ended
    platform::kill_by_image_name(names.long_name);
    platform::kill_by_image_name(names.short_name);
    slot.port_hold.reset();  // the address goes with the server that left it free
}
}  // namespace

void stop_server(ServerSlot& slot, const std::string& shutdown_url, const ServerNames& names) {
    std::lock_guard lock(slot.mutex);
    slot.mark_ending();
    if (!slot.process) return;
    std::optional<platform::ChildProcess> process = std::move(slot.process);
    slot.process.reset();

    platform::http_post_empty(shutdown_url, kShutdownRequestTimeoutMs);
    give_grace(*process);
    end_with_names(*process, slot, names);
    log::out("[App] Backend arrêté");
    process.reset();  // the handle goes before the lock does
}

void end_server_at_once(ServerSlot& slot, const ServerNames& names) {
    if (!slot.process) return;
    std::optional<platform::ChildProcess> process = std::move(slot.process);
    slot.process.reset();
    end_with_names(*process, slot, names);
    log::out("[App] Backend arrêté");
}

}  // namespace orvanta::server
