// SPDX-License-Identifier: MIT
// Who holds a TCP port on this machine's loopback host, and what is known of those processes:
// the one lookup behind both the readiness check (is every listener our server's?) and the
// replacement of a server left behind by an earlier run. Also ends such a process by its id.
// One implementation per OS, chosen in CMake. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::platform {

enum class AddressFamily { IPv4, IPv6 };

struct PortListener {
    AddressFamily family;
    // The owning process; nullopt when it cannot be seen (another user's process on Linux).
    std::optional<std::uint32_t> pid;
};

struct PortListeners {
    std::vector<PortListener> listeners;
    // False where the system names the owner of no socket at all (Wine's TCP tables give 0 for
    // every one): each pid is then nullopt, and no listener can be told apart from another.
    bool owners_reported = true;
};

// Every socket listening on TCP `port` at a loopback or wildcard address, IPv4 and IPv6 (an
// IPv4-mapped IPv6 address counts as IPv6: it is the IPv6 socket that holds it). A socket shared
// by several processes is listed once per process. Empty when nothing listens or the tables
// cannot be read. Linux: LISTEN rows of /proc/net/tcp and tcp6, their socket inodes matched to
// the descriptors under /proc/<pid>/fd. Windows: GetExtendedTcpTable, listeners with owner ids.
PortListeners port_listeners(std::uint16_t port);

// The ids of the sockets listening on `port` at a loopback or wildcard address, as the system's
// tables list them, without looking for their owners: cheap enough to ask every few seconds. An
// id stays the same while its socket lives (Linux: the socket's inode; Windows: its address
// and its owner's id).
std::vector<std::uint64_t> listening_socket_ids(std::uint16_t port);

// True while a connection, in any state but listening (TIME-WAIT among them), has `family`'s
// loopback address and `port` as its own end. A socket bound there without address reuse has to
// wait until they are gone; a socket bound there and not listening is listed nowhere, so a bind
// that fails while this is false has met another program's socket.
bool connections_at(AddressFamily family, std::uint16_t port);

struct ProcessFacts {
    std::string executable_name;  // the process's name (posix/process_name.hpp on Linux); empty when unknown
    std::optional<std::uint32_t> parent;  // nullopt when unknown or none
    // When it started, in the system's own unit (comparable only with another process's): a
    // parent id whose process started after its child's is a reused id, never the parent.
    std::optional<std::uint64_t> started;
};

// What is known of a running process; nullopt when no such process runs (an ended process whose
// entry only waits for its parent counts as ended).
std::optional<ProcessFacts> process_facts(std::uint32_t pid);

// This process's own id.
std::uint32_t current_process_id();

// Ends the process with that id (SIGKILL; TerminateProcess with exit code 1) and waits, at most
// `wait_ms`, until it has ended. True once it has ended; false when it could not be ended (not
// ours to end) or still runs at the deadline.
bool end_process(std::uint32_t pid, unsigned wait_ms);

}  // namespace orvanta::platform
