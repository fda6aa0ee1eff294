// SPDX-License-Identifier: MIT
// The server process slot: the one started analysis-server process, shared between the launcher
// thread and the close handler (through the application's shared state). Its mutex is the only
// lock of the lifecycle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/platform.hpp"
#include "platform/port_hold.hpp"

namespace orvanta::server {

struct ServerSlot {
    std::mutex mutex;
    // Filled once by the launcher thread, emptied by the stop sequence.
    std::optional<platform::ChildProcess> process;
    // From the moment our server counts as ready: the loopback address family it left free, held
    // so that no other program can answer there in its place. Released with the server.
    std::optional<platform::PortHold> port_hold;
    // Set by the launcher just before it closes the splash window itself: from then on a close of
    // the splash window is the hand-over's, not the user's.
    bool handed_over = false;
    // Set when the application is ending (a stop sequence ran, or the user closed the splash
    // window before the hand-over): the launcher starts nothing more and hands nothing over.
    bool ending = false;
    // Notified whenever `ending` is set, so that the launcher's pauses end at once.
    std::condition_variable ending_set;

    // Sets `ending` and wakes the launcher. The caller holds `mutex`.
    void mark_ending() {
        ending = true;
        ending_set.notify_all();
    }

    // The launcher's pause: `milliseconds`, or less when the application starts ending. True when
    // it is ending.
    bool pause_unless_ending(unsigned milliseconds) {
        std::unique_lock lock(mutex);
        return ending_set.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ending; });
    }
};

}  // namespace orvanta::server
