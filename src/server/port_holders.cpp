// SPDX-License-Identifier: MIT
#include "server/port_holders.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/log.hpp"
#include "platform/platform.hpp"
#include "platform/port_owner.hpp"
#include "server/endpoints.hpp"

namespace orvanta::server {

namespace {

// A chain of parents longer than this is taken as a loop (ids reused while walking).
constexpr int kMostAncestors = 256;
// Time a leftover server gets to wind down on its stop request, as in the stop sequence.
constexpr unsigned kLeftoverGraceMs = 500;
// How long a kill may take to be carried out.
constexpr unsigned kKillWaitMs = 5000;

// `ending_shell` is the parent of the current process, or 0 when unknown; it never counts as a
// running shell, even under the same executable name. A process whose facts cannot be read does
// not count either.
bool running_shell(std::uint32_t pid, const std::string& shell_name, std::uint32_t ending_shell) {
    if (pid == ending_shell) return false;
    const auto facts = platform::process_facts(pid);
    return facts && !shell_name.empty() && facts->executable_name == shell_name;
}

// Either name is enough, but the whole file name must be equal: a longer name that merely begins
// with one of them does not match.
bool has_server_name(const platform::ProcessFacts& facts, const ServerNames& names) {
    return facts.executable_name == names.long_name || facts.executable_name == names.short_name;
}

bool all_ended(const std::vector<platform::ProcessRef>& processes) {
    return std::none_of(processes.begin(), processes.end(),
                        [](const auto& process) { return process.running(); });
}

// The listener's process, opened, when it is a server of ours that no running shell owns.
std::optional<platform::ProcessRef> leftover(std::uint32_t pid, const ServerNames& names,
                                             const std::string& shell_name, std::uint32_t ending_shell) {
    // Opened before its facts are read, so that the `running()` check at the end can vouch for
    // them: while this process still runs, its id cannot have passed to another.
    std::optional<platform::ProcessRef> process = platform::open_process(pid);
    if (!process) return std::nullopt;
    const auto facts = platform::process_facts(pid);
    if (!facts || !has_server_name(*facts, names)) return std::nullopt;
    // For a nonzero id `ancestry()` puts the process itself first, so the search for a shell
    // starts at the second entry.
    const std::vector<std::uint32_t> line = ancestry(pid);
    if (std::any_of(line.begin() + 1, line.end(), [&](std::uint32_t ancestor) {
            return running_shell(ancestor, shell_name, ending_shell);
        })) {
        return std::nullopt;
    }
    // Still the process opened: what was read of its id was its own.
    if (!process->running()) return std::nullopt;
    return process;
}

}  // namespace

std::optional<std::uint16_t> url_port(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const auto host_start = scheme + 3;
    const auto host_end = url.find_first_of("/?#", host_start);
    const std::string authority = url.substr(host_start, host_end == std::string::npos ? host_end : host_end - host_start);
    const auto colon = authority.rfind(':');
    // A colon with a "]" after it belongs to an IPv6 address, not to a port: "[::1]" gives 80,
    // while in "[::1]:8000" the last colon follows the bracket and 8000 is read.
    if (colon == std::string::npos || authority.find(']', colon) != std::string::npos) return 80;
    const std::string digits = authority.substr(colon + 1);
    // Five digits at most keep `std::stoul` from overflowing; "70000" passes here and is refused
    // by the range check below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// The process itself, then its parent, grandparent and so on. The walk stops at an unknown parent,
// an id already in the line or the length limit; id 0 gives an empty line.
std::vector<std::uint32_t> ancestry(std::uint32_t pid) {
    std::vector<std::uint32_t> line;
    std::optional<platform::ProcessFacts> facts = platform::process_facts(pid);
    while (pid != 0 && line.size() < static_cast<std::size_t>(kMostAncestors)) {
        line.push_back(pid);
        if (!facts || !facts->parent || std::find(line.begin(), line.end(), *facts->parent) != line.end())
            break;
        std::optional<platform::ProcessFacts> parent = platform::process_facts(*facts->parent);
        // A parent that started after its child is a newer process that was given the old parent's
        // id, so the line ends before it. When either start time is unknown, the link is accepted.
        if (parent && parent->started && facts->started && *parent->started > *facts->started) break;
        pid = *facts->parent;
        facts = std::move(parent);
    }
    return line;
}

// A process counts as its own descendant, so a listener that is the server process itself passes
// too. Ancestor 0 matches nothing.
bool descends_from(std::uint32_t pid, std::uint32_t ancestor) {
    const std::vector<std::uint32_t> line = ancestry(pid);
    return ancestor != 0 && std::find(line.begin(), line.end(), ancestor) != line.end();
}

namespace {
// Where the system names no owner at all, every listener is taken for ours, as an answer on the
// port was before owners could be looked at.
bool ours(const platform::PortListener& listener, const platform::PortListeners& found,
          std::uint32_t server_pid) {
    // Once owners are reported, a listener without a pid, or a server pid of 0, makes the listener
    // foreign.
    return !found.owners_reported ||
           (listener.pid && server_pid != 0 && descends_from(*listener.pid, server_pid));
}
}  // namespace

// The family flags are set by our own listeners only: with ours on IPv4 and another program's on
// IPv6, `any`, `foreign` and `ipv4` are set, but not `ipv6`.
PortSurvey survey_port(std::uint16_t port, std::uint32_t server_pid) {
    PortSurvey survey;
    const platform::PortListeners found = platform::port_listeners(port);
    for (const auto& listener : found.listeners) {
        survey.any = true;
        if (!ours(listener, found, server_pid)) {
            survey.foreign = true;
        } else if (listener.family == platform::AddressFamily::IPv4) {
            survey.ipv4 = true;
        } else {
            survey.ipv6 = true;
        }
    }
    return survey;
}

// Stops at the first listener that is not ours. Its name stays empty when the pid is unknown or
// the process facts cannot be read.
std::optional<ForeignListener> foreign_listener(std::uint16_t port, std::uint32_t server_pid) {
    const platform::PortListeners found = platform::port_listeners(port);
    for (const auto& listener : found.listeners) {
        if (ours(listener, found, server_pid)) continue;
        ForeignListener foreign{listener.pid, {}};
        if (listener.pid) {
            if (const auto facts = platform::process_facts(*listener.pid))
                foreign.name = facts->executable_name;
        }
        return foreign;
    }
    return std::nullopt;
}

// All or nothing: a single listener with no known owner, or one that `leftover()` rejects, empties
// the result, and `stop_leftover_servers()` then does nothing.
std::vector<platform::ProcessRef> leftover_servers(std::uint16_t port, const ServerNames& names) {
    const auto executable = platform::current_executable();
    const std::string shell_name = executable ? platform::path_to_utf8(executable->filename()) : std::string();
    const auto self = platform::process_facts(platform::current_process_id());
    const std::uint32_t ending_shell = self && self->parent ? *self->parent : 0;
    std::vector<platform::ProcessRef> found;
    for (const auto& listener : platform::port_listeners(port).listeners) {
        if (!listener.pid) return {};
        const std::uint32_t pid = *listener.pid;
        // One process can listen through several sockets, for instance on IPv4 and IPv6; it is
        // kept once.
        if (std::any_of(found.begin(), found.end(),
                        [pid](const auto& process) { return process.pid() == pid; })) {
            continue;
        }
        std::optional<platform::ProcessRef> process = leftover(pid, names, shell_name, ending_shell);
        if (!process) return {};
        found.push_back(std::move(*process));
    }
    return found;
}

void stop_leftover_servers(const std::vector<platform::ProcessRef>& leftovers, std::uint16_t port,
                           const std::string& shutdown_url) {
    // With no leftover established, the shutdown request must not go out: it would reach whatever
    // else listens there.
    if (leftovers.empty()) return;
    platform::http_post_empty(shutdown_url, kShutdownRequestTimeoutMs);
    // The request's result is not looked at; what counts is whether the processes end, checked
    // every 5 ms until the grace time is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeftoverGraceMs);
    while (!all_ended(leftovers) && std::chrono::steady_clock::now() < deadline) platform::sleep_ms(5);
    for (const platform::ProcessRef& process : leftovers) {
        if (!process.end(kKillWaitMs)) continue;
        log::out("[App] Serveur d'une session précédente arrêté (pid " + std::to_string(process.pid()) + ")");
    }
    // A separate time limit for the listeners to disappear. The function returns at that limit
    // even if some remain, so its return does not prove that the port is free.
    const auto closed_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillWaitMs);
    while (!platform::port_listeners(port).listeners.empty() && std::chrono::steady_clock::now() < closed_by) {
        platform::sleep_ms(5);
    }
}

}  // namespace orvanta::server
