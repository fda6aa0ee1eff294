// SPDX-License-Identifier: MIT
// The watch over the analysis server once the user has been handed over to it: an end that the
// stop sequence did not ask for (a crash, a kill by the system) is noticed and reported, and so
// is another program that starts listening on the server's port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "server/port_holders.hpp"
#include "server/server_slot.hpp"

namespace orvanta::server {

// How often the watch looks at the server process. It waits on the slot's ending signal in
// between, so an application that starts ending ends the watch at once.
inline constexpr unsigned kServerWatchIntervalMs = 250;
// How often it looks at who listens on the server's port.
inline constexpr unsigned kListenerWatchIntervalMs = 2000;

// Who listens on a port, looked at again and again: the system's table of listening sockets
// alone while it lists only sockets already judged, their owners only when a new one appears.
class ListenerWatch {
public:
    explicit ListenerWatch(std::uint16_t port) : port_(port) {}
    // A listener that is not our server's (pid `server_pid`), or nullopt.
    std::optional<ForeignListener> look(std::uint32_t server_pid);

private:
    std::uint16_t port_;
    std::vector<std::uint64_t> judged_;
};

// How the watch ended, when it was not the application's end.
struct WatchEnd {
    std::optional<platform::ProcessEnd> server_end;  // the server ended on its own
    std::optional<ForeignListener> foreign;          // or another program listens on its port
};

// The caller holds the slot's lock. The end of the recorded process when it ended while the
// application is not ending; the process then leaves the slot, so that a later stop sequence
// finds it empty. nullopt while it runs, when the slot is empty (the stop sequence took it) or
// when the application is ending (the stop sequence asked for the end).
std::optional<platform::ProcessEnd> take_unexpected_end(ServerSlot& slot);

// Watches until the server ends on its own or another program listens on `port` (0: the port is
// not watched), or until the application starts ending or the slot is emptied (nullopt). Blocks
// the calling thread; never the main thread.
std::optional<WatchEnd> watch_server(ServerSlot& slot, std::uint16_t port,
                                     unsigned interval_ms = kServerWatchIntervalMs,
                                     unsigned listener_interval_ms = kListenerWatchIntervalMs);

}  // namespace orvanta::server
