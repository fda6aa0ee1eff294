// SPDX-License-Identifier: MIT
// A stand-in analysis server for the menu's end-to-end tests. Serves on localhost:8001: the
// health check, a page at "/" and "/advanced_analysis" that defines every page-side name the menu
// scripts call and reports each call (and each page load) back, with two text fields for the edit
// commands, and the stop request.
// Everything it receives is appended, one line each, to "calls.log" in the folder named by
// ORVANTA_FAKE_SERVER_DIR (else the working directory); its process id goes to "server.pid".
// It ends by itself after a few minutes so that a failed test cannot leave it behind.
#include <filesystem>

#include "standin_server.hpp"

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
// The edit commands act on the focused field: the first one has the focus from the start (keys
// alone reach it where no pointer is at hand), a click anywhere else puts it back there, and every
// change of the second one is reported.
const source = document.getElementById('source');
const target = document.getElementById('target');
source.focus();
document.addEventListener('mousedown', event => {
  if (event.target.tagName !== 'INPUT') { event.preventDefault(); source.focus(); }
});
target.addEventListener('input', () => report('target=' + target.value));
report('loaded ' + location.pathname);
</script></body></html>)html";

}  // namespace

int main() {
    const std::filesystem::path folder = orvanta::testing::folder_named_by("ORVANTA_FAKE_SERVER_DIR");
    orvanta::testing::write_pid_file(folder);
    orvanta::testing::EventLog log(folder / "calls.log");
    httplib::Server server;
    const auto page = [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kPage, "text/html; charset=utf-8");
    };
    server.Get("/", page);
    server.Get("/advanced_analysis", page);
    return orvanta::testing::serve_on_port_8001(server, log);
}
