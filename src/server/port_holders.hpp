// SPDX-License-Identifier: MIT
// Who holds the server's port, in the terms the launcher acts on: our server (or a process it
// started), a server of ours left behind by an earlier run, or another program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_ref.hpp"
#include "server/server_names.hpp"

namespace orvanta::server {

// The port of an "http://host[:port]/..." address; 80 when it names none; nullopt when malformed.
std::optional<std::uint16_t> url_port(const std::string& url);

// `pid` and its ancestors, nearest first, as far as parents can be seen. A parent id is followed
// only when its process started no later than the child: a later one is another process that
// reused the id of a parent that has ended.
std::vector<std::uint32_t> ancestry(std::uint32_t pid);

// True when `pid` is `ancestor` or one of its descendants (as far as parents can be seen).
bool descends_from(std::uint32_t pid, std::uint32_t ancestor);

// A program listening on our server's port that is not our server (nor a process it started).
struct ForeignListener {
    std::optional<std::uint32_t> pid;  // nullopt when its owner cannot be seen (another user's)
    std::string name;                  // its executable's name; empty when unknown
};

struct PortSurvey {
    bool any = false;      // something listens on the port
    bool foreign = false;  // a listener that is not our server's, or whose owner cannot be seen
    bool ipv4 = false;     // our server listens on a loopback or wildcard IPv4 address
    bool ipv6 = false;     // and on IPv6
};

// The listeners on `port` (loopback and wildcard, both families), judged against our server.
// Where the system names no socket's owner (Wine), every listener counts as our server's.
PortSurvey survey_port(std::uint16_t port, std::uint32_t server_pid);

// The first listener on `port` that is not our server's (nor a process it started), as
// survey_port judges them, with its owner's id and name; nullopt when there is none.
std::optional<ForeignListener> foreign_listener(std::uint16_t port, std::uint32_t server_pid);

// A server of ours left behind: the processes holding `port` when each of them bears one of our
// server names and none has a running Orvanta shell among its ancestors (a shell whose
// executable bears this shell's own name; the shell that started this one counts as ending,
// since only relaunch_app starts a shell from a shell). Empty when the port is free or held by
// anything else. Each is opened before it is looked at, so what is ended later is the process
// that was judged, never another one that took its id.
std::vector<platform::ProcessRef> leftover_servers(std::uint16_t port, const ServerNames& names);

// Asks the leftover server to stop (an empty POST to `shutdown_url`), gives it 0.5 s, then ends
// what is left of `leftovers`, logging "[App] Serveur d'une session précédente arrêté (pid N)" for
// each process that has ended.
// A process's other threads may still hold its sockets for a moment after the process itself is
// seen ended (its first thread gone, its descriptors not yet closed), so this also waits, at most
// a few seconds, until nothing listens on `port` any more: a server started before then could not
// take the port.
void stop_leftover_servers(const std::vector<platform::ProcessRef>& leftovers, std::uint16_t port,
                           const std::string& shutdown_url);

}  // namespace orvanta::server
