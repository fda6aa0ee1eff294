// SPDX-License-Identifier: MIT
#include "server/stop_sequence.hpp"

#include <optional>
#include <utility>

#include "common/log.hpp"
#include "platform/platform.hpp"
#include "server/endpoints.hpp"

namespace orvanta::server {

namespace {
// Time the server gets to wind down on its own before it is ended regardless.
constexpr unsigned kGraceAfterShutdownRequestMs = 500;
}  // namespace

void stop_server(ServerSlot& slot, const std::string& shutdown_url, const ServerNames& names) {
    std::lock_guard lock(slot.mutex);
    slot.mark_ending();
    if (!slot.process) return;
    std::optional<platform::ChildProcess> process = std::move(slot.process);
    slot.process.reset();

    platform::http_post_empty(shutdown_url, kShutdownRequestTimeoutMs);
    platform::sleep_ms(kGraceAfterShutdownRequestMs);
    platform::terminate_and_wait(*process);
    platform::kill_by_image_name(names.long_name);
    platform::kill_by_image_name(names.short_name);
    log::out("[App] Backend arrêté");
    process.reset();  // the handle goes before the lock does
}

}  // namespace orvanta::server
