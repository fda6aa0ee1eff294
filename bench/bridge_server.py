#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The benchmark's own analysis server: it serves, on localhost:8001, a page that times the page
bridge from inside the page and posts its figures back here.

Placed beside a copy of the shell (binaries/backend/...), the shell starts it like any analysis
server, so the shell runs unchanged. The floor program loads the same page from it when it runs
standalone. Its settings come from the environment the shell passes on:
  BENCH_DIR    folder holding files/ (the text files to read), large/ (the file of the responsive
               window figure) and receiving results.json and marks.json
  BENCH_CALLS  round trips to time (default 1000)
"""
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

BENCH_DIR = Path(os.environ.get("BENCH_DIR", "."))
CALLS = int(os.environ.get("BENCH_CALLS", "1000"))
PORT = 8001

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Orvanta bench</title>
<style>body{font:14px monospace;background:#fff;color:#000}</style></head>
<body><div id="animation" style="width:240px;height:240px;background:#888"></div><pre id="log">bench page</pre>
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

async function timeFsReads(file) {
  // The facility's two routes for the same file: its text, and its bytes.
  let start = performance.now();
  const text = await window.orvanta.fs.readTextFile(file.path);
  const text_ms = performance.now() - start;
  if (text.length !== file.bytes) throw new Error('fs.readTextFile ' + file.name + ': ' + text.length + ' characters');
  await pause(200);
  start = performance.now();
  const bytes = await window.orvanta.fs.readFile(file.path);
  const bytes_ms = performance.now() - start;
  if (bytes.length !== file.bytes) throw new Error('fs.readFile ' + file.name + ': ' + bytes.length + ' bytes');
  return {fs_text_ms: text_ms, fs_bytes_ms: bytes_ms};
}

// The server notes when each mark arrives (CLOCK_MONOTONIC), the clock the screen probe uses.
const mark = (name) => fetch('/mark', {method: 'POST', body: name});

// The responsive window figure: a box changes colour every frame while a large file is read and
// written; the screen probe, started by the harness, sees how long the screen stood still.
async function timeResponsive(large) {
  const box = document.getElementById('animation');
  let running = true;
  let hue = 0;
  (function frame() {
    if (!running) return;
    hue = (hue + 9) % 360;
    box.style.background = 'hsl(' + hue + ', 80%, 50%)';
    requestAnimationFrame(frame);
  })();
  await mark('animating');
  const deadline = performance.now() + 30000;
  while (!(await fetch('/probe', {cache: 'no-store'})).ok) {
    if (performance.now() > deadline) throw new Error('the screen probe did not start');
    await pause(50);
  }
  await pause(500);
  await mark('idle-start');
  await pause(1000);
  await mark('read-start');
  const text = await call('read_text_file', {path: large.path});
  await mark('read-end');
  if (text.length !== large.bytes) throw new Error('read_text_file ' + large.name + ': ' + text.length + ' characters');
  await pause(300);
  await mark('write-start');
  await call('write_text_file', {path: large.write_path, content: text});
  await mark('write-end');
  await pause(300);
  running = false;
  await mark('done');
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
      if (engine === 'orvanta') {
        await pause(200);
        Object.assign(figures, await timeFsReads(file));
      }
      result.files[file.name] = figures;
      log(file.name + ' ' + JSON.stringify(figures));
      await pause(200);
    }
    if (engine === 'orvanta' && CONFIG.large) {
      await timeResponsive(CONFIG.large);
      log('responsive done');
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


def large_file():
    """The file read and written back while the screen probe watches the animation."""
    folder = BENCH_DIR / "large"
    files = sorted(folder.iterdir()) if folder.is_dir() else []
    if not files:
        return None
    path = files[0]
    return {"name": path.name, "path": str(path.resolve()), "bytes": path.stat().st_size,
            "write_path": str((BENCH_DIR / "written.txt").resolve())}


MARKS = {}
MARKS_LOCK = threading.Lock()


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
            config = json.dumps({"calls": CALLS, "files": file_list(), "large": large_file()})
            page = PAGE.replace("__CONFIG__", config).encode()
            # Cross-origin isolation lifts the 1 ms clamp on performance.now().
            self.send_body(200, page, "text/html; charset=utf-8",
                           [("Cross-Origin-Opener-Policy", "same-origin"),
                            ("Cross-Origin-Embedder-Policy", "require-corp")])
        elif self.path == "/probe":
            # The harness leaves this file once its screen probe is watching.
            ready = (BENCH_DIR / "probe-ready").exists()
            self.send_body(200 if ready else 404, b"ok" if ready else b"not yet")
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
        if self.path == "/mark":
            arrived = time.monotonic_ns()
            with MARKS_LOCK:
                MARKS[body.decode()] = arrived
                target = BENCH_DIR / "marks.json"
                partial = target.with_suffix(".part")
                partial.write_text(json.dumps(MARKS))
                partial.replace(target)
            self.send_body(200, b"ok")
        elif self.path == "/results":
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
