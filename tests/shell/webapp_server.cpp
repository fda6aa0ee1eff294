// SPDX-License-Identifier: MIT
// A stand-in analysis server for the web application end-to-end tests, on localhost:8001. Its
// root page reports what it sees (its viewport at each stage of loading, keys, storage, cookies,
// dialog answers) and offers what a real web application has (links to other sites, a text field,
// an editor that handles its own keys, a frame from another host, a beacon when it is left).
// Everything it receives is appended, one line each, to "calls.log" in the folder named by
// ORVANTA_FAKE_SERVER_DIR; its process id goes to "server.pid". It ends by itself after a few
// minutes so that a failed test cannot leave it behind.
#include <filesystem>
#include <string>

#include "standin_server.hpp"

namespace {

// Positions are fixed so the tests can click them: the page's (0, 0) is just under the menu bar.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Web application stand-in</title>
<style>
  body { margin: 0; font: 20px sans-serif; }
  .at { position: absolute; width: 300px; height: 60px; display: block; }
  #ext { left: 20px; top: 100px; } #blank { left: 20px; top: 200px; }
  #popup { left: 20px; top: 300px; } #ftp { left: 20px; top: 400px; }
  #field { left: 400px; top: 100px; height: 40px; } #editor { left: 400px; top: 200px; background: #eef; }
  #frame { position: absolute; left: 800px; top: 100px; width: 300px; height: 200px; }
</style></head>
<body>
<a class="at" id="ext" href="https://example.org/docs?page=1">external link</a>
<a class="at" id="blank" href="https://example.org/blank" target="_blank">new window link</a>
<button class="at" id="popup">window.open</button>
<a class="at" id="ftp" href="ftp://example.org/file">ftp link</a>
<input class="at" id="field" value="alpha beta">
<div class="at" id="editor" tabindex="0">editor</div>
<iframe id="frame" src="http://127.0.0.1:8001/frame"></iframe>
<script>
'use strict';
function report(text) { fetch('/record', {method: 'POST', body: text, keepalive: true}); }
function size(stage) { report(stage + ' ' + innerWidth + 'x' + innerHeight); }
size('script');
document.addEventListener('DOMContentLoaded', () => size('domcontentloaded'));
addEventListener('load', () => size('load'));
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') size('visible');
});

// Storage, as a page that keeps its state would.
report('storage=' + localStorage.getItem('kept') + ' last=' + localStorage.getItem('last'));
localStorage.setItem('kept', 'stored');
caches.open('kept').then(async cache => {
  const found = await cache.match('/kept');
  report('cache=' + (found ? await found.text() : 'none'));
  await cache.put('/kept', new Response('cached'));
}, error => report('cache error ' + error));

// Leaving: a beacon and a last storage write.
addEventListener('pagehide', () => {
  localStorage.setItem('last', 'pagehide');
  navigator.sendBeacon('/beacon', 'pagehide');
});

// Where each click lands, so the tests know where the page is on the screen.
document.addEventListener('mousedown', event => report('mousedown ' + event.clientX + ',' + event.clientY), true);

// Keys.
const field = document.getElementById('field');
const editor = document.getElementById('editor');
field.addEventListener('keydown', event => {
  if (event.ctrlKey && event.key !== 'Control') report('field keydown ctrl+' + event.key);
});
field.addEventListener('input', () => report('field=' + field.value));
// An editor with a model of its own, as code editors have: it selects and copies itself.
let editorSelected = false;
editor.addEventListener('keydown', event => {
  if (event.ctrlKey && event.key === 'a') {
    event.preventDefault();
    editorSelected = true;
    report('editor selected all');
  }
});
document.addEventListener('copy', event => {
  if (document.activeElement !== editor || !editorSelected) return;
  event.clipboardData.setData('text/plain', 'editor model text');
  event.preventDefault();
  report('editor copied');
});
document.addEventListener('keydown', event => {
  if (event.ctrlKey || event.target === field) return;
  if (event.key === 'z') report('still here ' + location.href);
  if (event.key === 's') size('shown');
  if (event.key === 'd') {
    alert('Hello from the page');
    const confirmed = confirm('Proceed?');
    const answer = prompt('Your name?', 'default');
    report('dialogs confirm=' + confirmed + ' prompt=' + answer);
  }
});
document.getElementById('popup').addEventListener('click', () => window.open('https://example.org/popup'));
</script></body></html>)html";

// A frame from another host (127.0.0.1 is not the name localhost) that moves on by itself.
constexpr const char* kFrame = R"html(<!doctype html><p>frame</p>
<script>setTimeout(() => { location.href = 'http://127.0.0.1:8001/frame2'; }, 100);</script>)html";

}  // namespace

int main() {
    const std::filesystem::path folder = orvanta::testing::folder_named_by("ORVANTA_FAKE_SERVER_DIR");
    orvanta::testing::write_pid_file(folder);
    orvanta::testing::EventLog log(folder / "calls.log");
    httplib::Server server;
    server.Get("/", [&log](const httplib::Request& request, httplib::Response& response) {
        const std::string cookies = request.get_header_value("Cookie");
        log.record("GET / cookie=" + cookies);
        // A login kept in a cookie for a year, out of the page's reach, as servers do.
        if (cookies.find("session=") == std::string::npos) {
            response.set_header("Set-Cookie",
                                "session=kept; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax");
        }
        response.set_content(kPage, "text/html; charset=utf-8");
    });
    server.Get("/frame", [&log](const httplib::Request&, httplib::Response& response) {
        log.record("frame loaded");
        response.set_content(kFrame, "text/html; charset=utf-8");
    });
    server.Get("/frame2", [&log](const httplib::Request&, httplib::Response& response) {
        log.record("frame moved on");
        response.set_content("<!doctype html><p>frame 2</p>", "text/html; charset=utf-8");
    });
    server.Post("/beacon", [&log](const httplib::Request& request, httplib::Response& response) {
        log.record("beacon " + request.body);
        response.status = 204;
    });
    return orvanta::testing::serve_on_port_8001(server, log);
}
