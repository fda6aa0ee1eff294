#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The long session's analysis server: it takes the demo server's place beside a copy of the
shell and serves a page that does what a driver outside asks of it, through the page bridge.

The demo interface has no way to be driven thousands of times from outside, so this page asks
this server for its next task (a number of bridge calls, a number of file reads), carries it out
and reports back; the driver (bench/session.py) queues tasks and waits for their reports on the
same port, and counts the page's loads and the menu picks that reach the page.
"""
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PORT = 8001

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Orvanta long session</title></head>
<body><pre id="log">long session page</pre>
<script>
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const post = (path, body) => fetch(path, {method: 'POST', cache: 'no-store', body: JSON.stringify(body)});
// Every menu item that forwards to the page ends in a call on menuHandlers: each one is counted.
window.menuHandlers = new Proxy({}, {get: (_, name) => () => post('/menu', {name: String(name)})});

async function carry(task) {
  if (task.kind === 'calls') {
    for (let i = 0; i < task.count; ++i) {
      const answer = await window.orvanta.invoke('get_app_language', {});
      if (typeof answer !== 'string') throw new Error('get_app_language answered ' + typeof answer);
    }
  } else if (task.kind === 'reads') {
    for (let i = 0; i < task.count; ++i) {
      const text = await window.orvanta.invoke('read_text_file', {path: task.path});
      if (text.length !== task.bytes) throw new Error('read_text_file gave ' + text.length + ' characters');
    }
  }
}

async function serve() {
  await post('/hello', {});
  for (;;) {
    let task;
    try {
      task = await (await fetch('/next', {cache: 'no-store'})).json();
    } catch (error) {
      await pause(100);
      continue;
    }
    if (task.kind === 'idle') { await pause(20); continue; }
    let error = '';
    try { await carry(task); } catch (e) { error = String((e && e.message) || e); }
    await post('/done', {id: task.id, error: error});
  }
}
serve();
</script></body></html>
"""


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.tasks = []  # queued, not yet taken by the page
        self.reports = {}  # task id -> error text ("" when it went well)
        self.loads = 0  # pages that said hello
        self.menus = 0
        self.next_id = 1


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return json.loads(self.rfile.read(length) or b"{}")

    def do_GET(self):
        url = urlparse(self.path)
        if url.path == "/health":
            return self.answer(200, '{"status":"ok"}')
        if url.path == "/":
            return self.answer(200, PAGE, "text/html; charset=utf-8")
        if url.path == "/next":
            with STATE.lock:
                task = STATE.tasks.pop(0) if STATE.tasks else {"kind": "idle"}
            return self.answer(200, json.dumps(task))
        if url.path == "/control/status":
            with STATE.lock:
                status = {"loads": STATE.loads, "menus": STATE.menus, "reports": STATE.reports}
            return self.answer(200, json.dumps(status))
        return self.answer(404, "{}")

    def do_POST(self):
        url = urlparse(self.path)
        body = self.body()
        with STATE.lock:
            if url.path == "/hello":
                STATE.loads += 1
            elif url.path == "/menu":
                STATE.menus += 1
            elif url.path == "/done":
                STATE.reports[str(body.get("id"))] = body.get("error", "")
            elif url.path == "/control/task":
                task = dict(body, id=STATE.next_id)
                STATE.next_id += 1
                STATE.tasks.append(task)
                return self.answer(200, json.dumps({"id": task["id"]}))
            elif url.path == "/api/shutdown":
                threading.Thread(target=lambda: (time.sleep(0.1), os._exit(0)), daemon=True).start()
            else:
                return self.answer(404, "{}")
        return self.answer(200, "{}")


def main():
    ThreadingHTTPServer.allow_reuse_address = True
    server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
