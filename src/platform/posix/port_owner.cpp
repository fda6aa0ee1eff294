// SPDX-License-Identifier: MIT
// Linux: listening sockets from /proc/net/tcp{,6}, their owners from /proc/<pid>/fd, and what
// /proc tells of a process.
#include "platform/port_owner.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/platform.hpp"
#include "platform/posix/process_name.hpp"

namespace orvanta::platform {

namespace {

constexpr const char* kListenState = "0A";

// /proc writes an address as 32-bit words, each in the host's byte order ("0100007F" for
// 127.0.0.1 on a little-endian machine): the words put back in memory as they are give the
// address's bytes in network order.
template <class Address>
bool parse_address(const std::string& hex, Address& address) {
    constexpr std::size_t words = sizeof(Address) / 4;
    if (hex.size() != words * 8) return false;
    for (std::size_t i = 0; i < words; ++i) {
        const auto word = static_cast<std::uint32_t>(std::strtoul(hex.substr(i * 8, 8).c_str(), nullptr, 16));
        std::memcpy(reinterpret_cast<unsigned char*>(&address) + i * 4, &word, 4);
    }
    return true;
}

bool loopback_or_any(std::uint32_t network_order) {
    const std::uint32_t host = ntohl(network_order);
    return host == INADDR_ANY || (host >> 24) == 127;
}

bool loopback_or_any(const std::string& hex, AddressFamily family) {
    if (family == AddressFamily::IPv4) {
        in_addr address{};
        return parse_address(hex, address) && loopback_or_any(address.s_addr);
    }
    in6_addr address{};
    if (!parse_address(hex, address)) return false;
    if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
    std::uint32_t mapped = 0;
    std::memcpy(&mapped, address.s6_addr + 12, 4);
    return IN6_IS_ADDR_V4MAPPED(&address) && loopback_or_any(mapped);
}

// One row of /proc/net/tcp or tcp6.
struct TableRow {
    std::string local_address;  // hex, as the table writes it
    unsigned long local_port = 0;
    std::string state;
    unsigned long inode = 0;
};

template <class Visit>
void for_each_row(const char* table, Visit visit) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, skip, inode;
        fields >> slot >> local >> remote >> state;
        for (int i = 0; i < 5; ++i) fields >> skip;  // tx:rx, tr:when, retransmits, uid, timeout
        fields >> inode;
        const auto colon = local.find(':');
        if (!fields || colon == std::string::npos) continue;
        visit(TableRow{local.substr(0, colon), std::strtoul(local.c_str() + colon + 1, nullptr, 16), state,
                       std::strtoul(inode.c_str(), nullptr, 10)});
    }
}

const char* table_of(AddressFamily family) {
    return family == AddressFamily::IPv4 ? "/proc/net/tcp" : "/proc/net/tcp6";
}

// Socket inode -> family, for the sockets listening on `port` at a loopback or wildcard address.
void listening_inodes(AddressFamily family, std::uint16_t port,
                      std::map<unsigned long, AddressFamily>& found) {
    for_each_row(table_of(family), [&](const TableRow& row) {
        if (row.state != kListenState || row.local_port != port) return;
        if (loopback_or_any(row.local_address, family)) found.emplace(row.inode, family);
    });
}

std::map<unsigned long, AddressFamily> listening_inodes(std::uint16_t port) {
    std::map<unsigned long, AddressFamily> inodes;
    listening_inodes(AddressFamily::IPv4, port, inodes);
    listening_inodes(AddressFamily::IPv6, port, inodes);
    return inodes;
}

bool is_loopback(const std::string& hex, AddressFamily family) {
    if (family == AddressFamily::IPv4) {
        in_addr address{};
        return parse_address(hex, address) && ntohl(address.s_addr) == INADDR_LOOPBACK;
    }
    in6_addr address{};
    return parse_address(hex, address) && IN6_IS_ADDR_LOOPBACK(&address);
}

bool is_number(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// Every "socket:[inode]" among the process's descriptors that is one of `wanted`, once each.
void sockets_of(const std::string& pid, const std::map<unsigned long, AddressFamily>& wanted,
                std::map<unsigned long, std::vector<std::uint32_t>>& owners) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) return;  // another user's process, or gone
    char target[64];
    while (const dirent* entry = ::readdir(fds)) {
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (std::strncmp(target, "socket:[", 8) != 0) continue;
        const unsigned long inode = std::strtoul(target + 8, nullptr, 10);
        if (!wanted.contains(inode)) continue;
        auto& pids = owners[inode];
        const auto id = static_cast<std::uint32_t>(std::strtoul(pid.c_str(), nullptr, 10));
        if (std::find(pids.begin(), pids.end(), id) == pids.end()) pids.push_back(id);
    }
    ::closedir(fds);
}

std::map<unsigned long, std::vector<std::uint32_t>> owners_of(const std::map<unsigned long, AddressFamily>& wanted) {
    std::map<unsigned long, std::vector<std::uint32_t>> owners;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return owners;
    while (const dirent* entry = ::readdir(proc)) {
        if (is_number(entry->d_name)) sockets_of(entry->d_name, wanted, owners);
    }
    ::closedir(proc);
    return owners;
}

struct StatFields {
    char state = 0;
    long parent = 0;
    std::uint64_t started = 0;  // clock ticks after the system's start
};

// The fields of /proc/<pid>/stat after the command name, which is in parentheses and may hold
// spaces and parentheses itself: state, the parent's id, and (the 22nd field) the start time.
std::optional<StatFields> read_stat(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    StatFields fields;
    std::string skip;
    rest >> fields.state >> fields.parent;
    for (int field = 5; field < 22; ++field) rest >> skip;
    rest >> fields.started;
    if (!rest) return std::nullopt;
    return fields;
}

}  // namespace

PortListeners port_listeners(std::uint16_t port) {
    const std::map<unsigned long, AddressFamily> inodes = listening_inodes(port);
    PortListeners found;
    auto& listeners = found.listeners;
    if (inodes.empty()) return found;
    const auto owners = owners_of(inodes);
    for (const auto& [inode, family] : inodes) {
        const auto owner = owners.find(inode);
        if (owner == owners.end()) {
            listeners.push_back({family, std::nullopt});
            continue;
        }
        for (const std::uint32_t pid : owner->second) listeners.push_back({family, pid});
    }
    return found;
}

std::vector<std::uint64_t> listening_socket_ids(std::uint16_t port) {
    std::vector<std::uint64_t> ids;
    for (const auto& [inode, family] : listening_inodes(port)) ids.push_back(inode);
    return ids;
}

bool connections_at(AddressFamily family, std::uint16_t port) {
    bool found = false;
    for_each_row(table_of(family), [&](const TableRow& row) {
        if (row.state != kListenState && row.local_port == port && is_loopback(row.local_address, family)) {
            found = true;
        }
    });
    return found;
}

namespace {
// A process whose first thread has ended while others still run shows that thread's state (a
// zombie) and still holds its descriptors: it has ended only once no other thread is left.
bool other_threads_left(std::uint32_t pid) {
    std::error_code error;
    int threads = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && it != end; it.increment(error)) {
        if (++threads > 1) return true;
    }
    return false;
}
}  // namespace

std::optional<ProcessFacts> process_facts(std::uint32_t pid) {
    const std::optional<StatFields> stat = pid == 0 ? std::nullopt : read_stat(pid);
    if (!stat) return std::nullopt;
    if ((stat->state == 'Z' || stat->state == 'X') && !other_threads_left(pid)) return std::nullopt;
    ProcessFacts facts;
    facts.executable_name = process_name(pid).value_or(std::string());
    if (stat->parent > 0) facts.parent = static_cast<std::uint32_t>(stat->parent);
    facts.started = stat->started;
    return facts;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool end_process(std::uint32_t pid, unsigned wait_ms) {
    if (pid == 0 || static_cast<pid_t>(pid) == ::getpid()) return false;
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && process_facts(pid)) return false;
    // SIGKILL is carried out asynchronously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (process_facts(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleep_ms(5);
    }
    return true;
}

}  // namespace orvanta::platform
