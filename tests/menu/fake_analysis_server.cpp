// SPDX-License-Identifier: MIT
// A stand-in analysis server for the menu's end-to-end tests. Serves on localhost:8001: the
// health check, a page at "/" and "/advanced_analysis" that defines every page-side name the menu
// scripts call and reports each call (and each page load) back, with two text fields for the edit
// commands, and the stop request.
// Everything it receives is appended, one line each, to "calls.log" in the folder named by
// ORVANTA_FAKE_SERVER_DIR (else the working directory); its process id goes to "server.pid".
// It ends by itself after a few minutes so that a failed test cannot leave it behind.
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Fake analysis server</title></head>
<body style="margin:0;height:100vh"><h1>Fake analysis server</h1><p id="path"></p>
<input id="source" value="Orvanta-123"> <input id="target">
<script>
'use strict';
function report(text) { fetch('/record', {method: 'POST', body: text, keepalive: true}); }
function show(value) { return JSON.stringify(value); }
// Any function looked up on these objects exists and reports its call.
function recorder(name) {
  return new Proxy({}, {
    get(target, property) {
      if (typeof property !== 'string') return undefined;
      return (...args) => report(name + '.' + property + '(' + args.map(show).join(',') + ')');
    }
  });
}
window.menuHandlers = recorder('menuHandlers');
window.standardsMenuHandlers = recorder('standardsMenuHandlers');
window.dataMenuHandlers = recorder('dataMenuHandlers');
window.userMenuHandlers = recorder('userMenuHandlers');
window.showPreferencesModal = () => report('showPreferencesModal()');
window.showNotification = (message, kind) => report('showNotification(' + show(message) + ',' + show(kind) + ')');
document.getElementById('path').textContent = location.pathname;
// The edit commands act on the focused field: a click anywhere else puts the focus in the first
// one, and every change of the second one is reported.
const source = document.getElementById('source');
const target = document.getElementById('target');
document.addEventListener('mousedown', event => {
  if (event.target.tagName !== 'INPUT') { event.preventDefault(); source.focus(); }
});
target.addEventListener('input', () => report('target=' + target.value));
report('loaded ' + location.pathname);
</script></body></html>)html";

std::filesystem::path folder() {
    const char* named = std::getenv("ORVANTA_FAKE_SERVER_DIR");
    return named != nullptr ? std::filesystem::path(named) : std::filesystem::current_path();
}

std::mutex log_mutex;

void record(const std::string& line) {
    std::lock_guard lock(log_mutex);
    std::ofstream(folder() / "calls.log", std::ios::app | std::ios::binary) << line << '\n' << std::flush;
}

}  // namespace

int main() {
    std::ofstream(folder() / "server.pid") << ::getpid() << '\n';
    httplib::Server server;
    // Address reuse but not port sharing: with another server already on the port, listening
    // must fail rather than split the connections between the two.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    const auto page = [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kPage, "text/html; charset=utf-8");
    };
    server.Get("/", page);
    server.Get("/advanced_analysis", page);
    server.Post("/record", [](const httplib::Request& request, httplib::Response& response) {
        record(request.body);
        response.status = 204;
    });
    server.Post("/api/shutdown", [&server](const httplib::Request&, httplib::Response& response) {
        record("shutdown request");
        response.set_content("bye", "text/plain");
        server.stop();
    });
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(4));
        std::_Exit(2);
    }).detach();
    if (!server.listen("127.0.0.1", 8001)) {
        record("cannot listen on port 8001");
        return 1;
    }
    return 0;
}
