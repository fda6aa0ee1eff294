#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The benchmark's own analysis server: it serves, on localhost:8001, a page that times the page
bridge from inside the page and posts its figures back here.

Placed beside a copy of the shell (binaries/backend/...), the shell starts it like any analysis
server, so the shell runs unchanged. The floor program loads the same page from it when it runs
standalone. Its settings come from the environment the shell passes on:
  BENCH_DIR    folder holding files/ (the text files to read) and receiving results.json
  BENCH_CALLS  round trips to time (default 1000)
"""
import json
import os
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

BENCH_DIR = Path(os.environ.get("BENCH_DIR", "."))
CALLS = int(os.environ.get("BENCH_CALLS", "1000"))
PORT = 8001

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Orvanta bench</title>
<style>body{font:14px monospace;background:#fff;color:#000}</style></head>
<body><pre id="log">bench page</pre>
<script>
const CONFIG = __CONFIG__;
const log = (text) => { document.getElementById('log').textContent += '\\n' + text; };

// The product's bridge when present; otherwise the floor program's raw message handler.
const engine = window.orvanta ? 'orvanta' : 'raw';
function call(command, args) {
  if (engine === 'orvanta') return window.orvanta.invoke(command, args);
  return window.webkit.messageHandlers.raw.postMessage(command);
}

function visible() {
  // A hidden page may be throttled; the shell shows its main window a moment after loading it.
  if (document.visibilityState === 'visible') return Promise.resolve();
  return new Promise((resolve) => document.addEventListener('visibilitychange', function wait() {
    if (document.visibilityState === 'visible') { document.removeEventListener('visibilitychange', wait); resolve(); }
  }));
}
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function timeBridge(result) {
  for (let i = 0; i < 100; ++i) await call('get_app_language', {});
  const samples = new Array(CONFIG.calls);
  for (let i = 0; i < CONFIG.calls; ++i) {
    const start = performance.now();
    const answer = await call('get_app_language', {});
    samples[i] = performance.now() - start;
    if (typeof answer !== 'string') throw new Error('get_app_language answered ' + typeof answer);
  }
  result.bridge_ms = samples;
}

async function timeFetch(file) {
  const start = performance.now();
  const text = await (await fetch('/files/' + file.name, {cache: 'no-store'})).text();
  const ms = performance.now() - start;
  if (text.length !== file.bytes) throw new Error('fetch ' + file.name + ': ' + text.length + ' characters');
  return ms;
}

async function timeRead(file) {
  const start = performance.now();
  const text = await call('read_text_file', {path: file.path});
  const ms = performance.now() - start;
  if (text.length !== file.bytes) throw new Error('read_text_file ' + file.name + ': ' + text.length + ' characters');
  return ms;
}

async function main() {
  const result = {engine, isolated: window.crossOriginIsolated, files: {}};
  try {
    await visible();
    await pause(500);
    await timeBridge(result);
    log('bridge done');
    for (const file of CONFIG.files) {
      const figures = {fetch_ms: await timeFetch(file)};
      await pause(200);
      if (engine === 'orvanta') figures.read_ms = await timeRead(file);
      result.files[file.name] = figures;
      log(file.name + ' ' + JSON.stringify(figures));
      await pause(200);
    }
  } catch (error) {
    result.error = String(error && error.message || error);
    log('error: ' + result.error);
  }
  await fetch('/results', {method: 'POST', body: JSON.stringify(result)});
  log('posted');
}
main();
</script></body></html>
"""


def file_list():
    files = []
    folder = BENCH_DIR / "files"
    if folder.is_dir():
        for path in sorted(folder.iterdir(), key=lambda p: p.stat().st_size):
            files.append({"name": path.name, "path": str(path.resolve()), "bytes": path.stat().st_size})
    return files


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/health":
            self.send_body(200, b"ok")
        elif self.path == "/":
            config = json.dumps({"calls": CALLS, "files": file_list()})
            page = PAGE.replace("__CONFIG__", config).encode()
            # Cross-origin isolation lifts the 1 ms clamp on performance.now().
            self.send_body(200, page, "text/html; charset=utf-8",
                           [("Cross-Origin-Opener-Policy", "same-origin"),
                            ("Cross-Origin-Embedder-Policy", "require-corp")])
        elif self.path.startswith("/files/"):
            self.send_file(BENCH_DIR / "files" / Path(self.path[len("/files/"):]).name)
        else:
            self.send_body(404, b"not found")

    def send_file(self, path):
        if not path.is_file():
            self.send_body(404, b"not found")
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(path.stat().st_size))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.end_headers()
        self.wfile.flush()
        with path.open("rb") as source:
            self.connection.sendfile(source)  # zero-copy, so the server is never the slow side

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/results":
            target = BENCH_DIR / "results.json"
            partial = target.with_suffix(".part")
            partial.write_bytes(body)
            partial.replace(target)
            self.send_body(200, b"ok")
        elif self.path == "/api/shutdown":
            self.send_body(200, b"bye")
            threading.Thread(target=lambda: os._exit(0), daemon=True).start()
        else:
            self.send_body(404, b"not found")


class IPv6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6


def main():
    servers = [ThreadingHTTPServer(("127.0.0.1", PORT), Handler)]
    try:
        servers.append(IPv6Server(("::1", PORT), Handler))
    except OSError:
        pass  # no IPv6 loopback here; "localhost" then means 127.0.0.1 only
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    sys.exit(main())
