// SPDX-License-Identifier: MIT
// The watch over the analysis server once the user has been handed over to it: an end that the
// stop sequence did not ask for (a crash, a kill by the system) is noticed and reported, and a
// loopback hold the hand-over could not take yet is taken once its address is free.
#pragma once

#include <optional>

#include "platform/platform.hpp"
#include "server/server_slot.hpp"

namespace orvanta::server {

// How often the watch looks at the server process. It waits on the slot's ending signal in
// between, so an application that starts ending ends the watch at once.
inline constexpr unsigned kServerWatchIntervalMs = 250;

// The caller holds the slot's lock. The end of the recorded process when it ended while the
// application is not ending; the process then leaves the slot, so that a later stop sequence
// finds it empty. nullopt while it runs, when the slot is empty (the stop sequence took it) or
// when the application is ending (the stop sequence asked for the end).
std::optional<platform::ProcessEnd> take_unexpected_end(ServerSlot& slot);

// The caller holds the slot's lock. Takes the slot's wanted hold when its address has come free,
// or lets it go past its time or once the application is ending.
void take_wanted_hold(ServerSlot& slot);

// Watches until the server ends on its own (its end) or the application starts ending or the
// slot is emptied (nullopt). Blocks the calling thread; never the main thread.
std::optional<platform::ProcessEnd> watch_server(ServerSlot& slot,
                                                 unsigned interval_ms = kServerWatchIntervalMs);

}  // namespace orvanta::server
