// SPDX-License-Identifier: MIT
// The demo analysis server: what the Orvanta shell starts and shows. It answers the health
// check, serves a small web interface that drives the shell's menu and page commands, and stops
// when its own user's shell asks it to. It listens on the loopback host only, on both its
// addresses (127.0.0.1 and ::1), and refuses to run outside the shell.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "assets.hpp"
#include "connection_owner.hpp"

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kHostIPv6 = "::1";
constexpr int kPort = 8001;

// The columns an import expects, with one example row.
constexpr const char* kCsvTemplate =
    "sample_id,element,isotope_ratio,uncertainty,latitude,longitude\r\n"
    "S-001,Sr,0.70921,0.00002,45.76,4.84\r\n";

std::string_view asset(std::string_view name) {
    for (const auto& file : orvanta::demo::assets()) {
        if (file.name == name) return file.bytes;
    }
    return {};
}

void serve_asset(httplib::Server& server, const std::string& path, std::string_view name, const char* type) {
    server.Get(path, [name, type](const httplib::Request&, httplib::Response& response) {
        const std::string_view bytes = asset(name);
        response.set_content(bytes.data(), bytes.size(), type);
        response.set_header("Cache-Control", "no-store");
    });
}

// Set by POST /api/shutdown; a thread of its own then ends the process once the answer is out.
struct ShutdownRequest {
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool by_the_shell = false;  // POST /api/shutdown, not the end of serving
};

// The stop request carries no token (the shell sends a bare POST), and every local user can reach
// the loopback port: only the connection's owner tells the user's own shell from another user.
bool from_this_user(const httplib::Request& request) {
    const auto owner = orvanta::demo::connection_owner({request.remote_addr, request.remote_port},
                                                       {request.local_addr, request.local_port});
    if (owner && *owner == ::geteuid()) return true;
    if (owner) {
        std::fprintf(stderr, "orvanta_backend: stop request refused: it comes from another user (uid %u).\n",
                     static_cast<unsigned>(*owner));
    } else {
        std::fprintf(stderr, "orvanta_backend: stop request refused: its sender could not be identified.\n");
    }
    return false;
}

// The same routes on each address.
void add_routes(httplib::Server& server, ShutdownRequest& shutdown) {
    // cpp-httplib's default, SO_REUSEPORT, would let a second server share the port unnoticed;
    // SO_REUSEADDR alone still allows a quick restart but refuses a port that is in use.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"status\":\"ok\"}", "application/json");
    });
    server.Post("/api/shutdown", [&shutdown](const httplib::Request& request, httplib::Response& response) {
        if (!from_this_user(request)) {
            response.status = 403;
            response.set_content("{\"status\":\"refused\"}", "application/json");
            return;
        }
        response.set_content("{\"status\":\"stopping\"}", "application/json");
        std::lock_guard lock(shutdown.mutex);
        shutdown.requested = true;
        shutdown.by_the_shell = true;
        shutdown.changed.notify_all();
    });
    // The "Télécharger modèle CSV" menu entry: a real download, which the shell saves through its
    // save dialog.
    server.Get("/api/csv-template", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kCsvTemplate, "text/csv; charset=utf-8");
        response.set_header("Content-Disposition", "attachment; filename=\"modele_import.csv\"");
        response.set_header("Cache-Control", "no-store");
    });
    serve_asset(server, "/", "index.html", "text/html; charset=utf-8");
    serve_asset(server, "/advanced_analysis", "advanced_analysis.html", "text/html; charset=utf-8");
    serve_asset(server, "/static/app.css", "app.css", "text/css; charset=utf-8");
    serve_asset(server, "/static/app.js", "app.js", "text/javascript; charset=utf-8");
}

bool ipv6_missing() {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0) return true;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;  // port 0: any; only whether ::1 exists is asked
    const bool missing = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    ::close(probe);
    return missing;
}

int cannot_listen(const char* host) {
    std::fprintf(stderr,
                 "orvanta_backend: cannot listen on %s port %d; the port is probably already in use "
                 "(is another Orvanta running?).\n",
                 host, kPort);
    return 3;
}

}  // namespace

int main() {
    // The shell hands its security token over in the environment; without one, this server was
    // not started by the shell. The token itself is never printed.
    const char* token = std::getenv("ORVANTA_SECURITY_TOKEN");
    if (token == nullptr || *token == '\0') {
        std::fprintf(stderr,
                     "orvanta_backend: ORVANTA_SECURITY_TOKEN is not set. This analysis server is started "
                     "by the Orvanta shell, which provides it.\n");
        return 2;
    }

    // Both loopback addresses: a client may try either for "localhost", and one left free could
    // be taken by another program. A machine without IPv6 has only the first.
    httplib::Server server;
    httplib::Server server_ipv6;
    ShutdownRequest shutdown;
    add_routes(server, shutdown);
    if (!server.bind_to_port(kHost, kPort)) return cannot_listen(kHost);
    const bool with_ipv6 = !ipv6_missing();
    if (with_ipv6) {
        add_routes(server_ipv6, shutdown);
        if (!server_ipv6.bind_to_port(kHostIPv6, kPort)) return cannot_listen(kHostIPv6);
    }

    std::thread stopper([&] {
        std::unique_lock lock(shutdown.mutex);
        shutdown.changed.wait(lock, [&] { return shutdown.requested; });
        if (!shutdown.by_the_shell) return;
        lock.unlock();
        // Let the answer to the shutdown request reach the shell before the sockets close.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Then end at once: the web view keeps idle connections open, and an orderly stop would
        // wait for each of them to reach its keep-alive limit (seconds) while the shell waits.
        std::fflush(nullptr);
        std::_Exit(0);
    });
    // Serving on one address ends only with an error; the other then stops too.
    std::thread second;
    if (with_ipv6) {
        second = std::thread([&] {
            server_ipv6.listen_after_bind();
            server.stop();
        });
    }
    const bool served = server.listen_after_bind();
    server_ipv6.stop();
    if (second.joinable()) second.join();
    {
        std::lock_guard lock(shutdown.mutex);
        shutdown.requested = true;
        shutdown.changed.notify_all();
    }
    stopper.join();
    return served ? 0 : 1;
}
