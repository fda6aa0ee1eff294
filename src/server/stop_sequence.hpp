// SPDX-License-Identifier: MIT
// Stopping the analysis server: a shutdown request, then the end of the recorded process and of
// every process bearing one of the server's names.
#pragma once

#include <string>

#include "server/server_names.hpp"
#include "server/server_slot.hpp"

namespace orvanta::server {

// Holds the slot's lock throughout and marks the application as ending. When the slot holds a
// process it is taken out, `shutdown_url` gets an empty POST (outcome ignored), and 0.5 s later
// the process is killed and waited for; then every process named `names.long_name`, then
// `names.short_name`, is ended, the slot's port hold is released, and "[App] Backend arrêté" is
// written. An empty slot: nothing.
// The product passes kShutdownUrl and server_names(); tests pass their own.
void stop_server(ServerSlot& slot, const std::string& shutdown_url, const ServerNames& names);

// The caller holds the slot's lock. Ends the recorded process at once, without a stop request
// (the port it would go to is no longer only our server's), then every process bearing one of
// the server's names, and releases the port hold; the application goes on. An empty slot:
// nothing.
void end_server_at_once(ServerSlot& slot, const ServerNames& names);

}  // namespace orvanta::server
