// SPDX-License-Identifier: MIT
// Windows: listening sockets and their owners from the TCP tables, and what Toolhelp and the
// process's image name tell of a process.
// Winsock 2 before windows.h (through win32.hpp), which could bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <vector>

#include "platform/port_owner.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::platform {

namespace {

// A table of one address family (its listeners, or every socket), grown until it fits (it may
// grow between the two calls).
std::vector<unsigned char> tcp_table(ULONG family, TCP_TABLE_CLASS rows = TCP_TABLE_OWNER_PID_LISTENER) {
    std::vector<unsigned char> buffer(16 * 1024);
    for (int tries = 0; tries < 4; ++tries) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, rows, 0);
        if (result == NO_ERROR) return buffer;
        if (result != ERROR_INSUFFICIENT_BUFFER) break;
        buffer.resize(size + 4096);
    }
    return {};
}

bool loopback_or_any(DWORD network_order) {
    const u_long host = ::ntohl(network_order);
    return host == INADDR_ANY || (host >> 24) == 127;
}

bool loopback_or_any(const UCHAR (&address)[16]) {
    static const UCHAR loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const UCHAR any[16] = {};
    static const UCHAR mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(address, loopback, 16) == 0 || std::memcmp(address, any, 16) == 0) return true;
    if (std::memcmp(address, mapped_prefix, 12) != 0) return false;
    DWORD mapped = 0;
    std::memcpy(&mapped, address + 12, 4);
    return loopback_or_any(mapped);
}

// The port fields hold the port in network order in their low 16 bits.
std::uint16_t port_of(DWORD field) { return ::ntohs(static_cast<u_short>(field & 0xffff)); }

// Owner id 0 is the idle process, which owns no socket: the system did not say.
std::optional<std::uint32_t> owner(DWORD pid) {
    if (pid == 0) return std::nullopt;
    return pid;
}

void ipv4_listeners(std::uint16_t port, PortListeners& found) {
    const auto buffer = tcp_table(AF_INET);
    if (buffer.empty()) return;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        if (row.dwOwningPid != 0) found.owners_reported = true;
        if (row.dwState != MIB_TCP_STATE_LISTEN || port_of(row.dwLocalPort) != port) continue;
        if (loopback_or_any(row.dwLocalAddr)) found.listeners.push_back({AddressFamily::IPv4, owner(row.dwOwningPid)});
    }
}

void ipv6_listeners(std::uint16_t port, PortListeners& found) {
    const auto buffer = tcp_table(AF_INET6);
    if (buffer.empty()) return;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        if (row.dwOwningPid != 0) found.owners_reported = true;
        if (row.dwState != MIB_TCP_STATE_LISTEN || port_of(row.dwLocalPort) != port) continue;
        if (loopback_or_any(row.ucLocalAddr)) found.listeners.push_back({AddressFamily::IPv6, owner(row.dwOwningPid)});
    }
}

// Which socket a listener row is: its address, port and owner, folded into one number.
std::uint64_t row_id(const void* address, std::size_t size, DWORD port, DWORD pid) {
    std::uint64_t id = 1469598103934665603ull;  // FNV-1a
    const auto fold = [&id](const void* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            id = (id ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
        }
    };
    fold(address, size);
    fold(&port, sizeof port);
    fold(&pid, sizeof pid);
    return id;
}

// The Toolhelp entry of a running process.
std::optional<PROCESSENTRY32W> process_entry(std::uint32_t pid) {
    win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == pid) return entry;
    }
    return std::nullopt;
}

// The file name of the process's image, as QueryFullProcessImageNameW gives its path.
std::optional<std::string> image_name(std::uint32_t pid) {
    win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return std::nullopt;
    wchar_t path[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(std::size(path));
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &length)) return std::nullopt;
    std::wstring_view full(path, length);
    const auto slash = full.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos) full.remove_prefix(slash + 1);
    return win32::narrow(full);
}

}  // namespace

PortListeners port_listeners(std::uint16_t port) {
    PortListeners found;
    found.owners_reported = false;  // until a row of either table names one
    ipv4_listeners(port, found);
    ipv6_listeners(port, found);
    return found;
}

std::vector<std::uint64_t> listening_socket_ids(std::uint16_t port) {
    std::vector<std::uint64_t> ids;
    if (const auto buffer = tcp_table(AF_INET); !buffer.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwState != MIB_TCP_STATE_LISTEN || port_of(row.dwLocalPort) != port) continue;
            if (!loopback_or_any(row.dwLocalAddr)) continue;
            ids.push_back(row_id(&row.dwLocalAddr, sizeof row.dwLocalAddr, row.dwLocalPort, row.dwOwningPid));
        }
    }
    if (const auto buffer = tcp_table(AF_INET6); !buffer.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (row.dwState != MIB_TCP_STATE_LISTEN || port_of(row.dwLocalPort) != port) continue;
            if (!loopback_or_any(row.ucLocalAddr)) continue;
            ids.push_back(row_id(row.ucLocalAddr, sizeof row.ucLocalAddr, row.dwLocalPort, row.dwOwningPid));
        }
    }
    return ids;
}

bool connections_at(AddressFamily family, std::uint16_t port) {
    if (family == AddressFamily::IPv4) {
        const auto buffer = tcp_table(AF_INET, TCP_TABLE_OWNER_PID_ALL);
        if (buffer.empty()) return false;
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwState != MIB_TCP_STATE_LISTEN && port_of(row.dwLocalPort) == port &&
                ::ntohl(row.dwLocalAddr) == INADDR_LOOPBACK) {
                return true;
            }
        }
        return false;
    }
    static const UCHAR loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const auto buffer = tcp_table(AF_INET6, TCP_TABLE_OWNER_PID_ALL);
    if (buffer.empty()) return false;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        if (row.dwState != MIB_TCP_STATE_LISTEN && port_of(row.dwLocalPort) == port &&
            std::memcmp(row.ucLocalAddr, loopback, 16) == 0) {
            return true;
        }
    }
    return false;
}

namespace {
// When the process was created (100 ns units since 1601), for a process this user may query.
std::optional<std::uint64_t> creation_time(std::uint32_t pid) {
    win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!process.valid() || !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
}  // namespace

std::optional<ProcessFacts> process_facts(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    const auto entry = process_entry(pid);
    if (!entry) return std::nullopt;
    ProcessFacts facts;
    // Toolhelp's own name is the fallback for a process this user may not open.
    facts.executable_name = image_name(pid).value_or(win32::narrow(entry->szExeFile));
    if (entry->th32ParentProcessID != 0) facts.parent = entry->th32ParentProcessID;
    facts.started = creation_time(pid);
    return facts;
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

bool end_process(std::uint32_t pid, unsigned wait_ms) {
    if (pid == 0 || pid == ::GetCurrentProcessId()) return false;
    win32::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process.valid()) return !process_entry(pid).has_value();
    ::TerminateProcess(process.get(), 1);  // fails for one that is ending already: fine
    return ::WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0;
}

}  // namespace orvanta::platform
