#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark figure against its references, alternating runs, and prints one table.

Started by bench/run.sh inside a virtual display, after the programs are built. Everything is
measured from outside the programs: the screen, /proc, X window messages, and a page served by
the benchmark's own analysis server (bridge_server.py) that times the page bridge from inside.
"""
import argparse
import errno
import json
import os
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from Xlib import X, Xatom, display as xdisplay, protocol

import report
import session

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
BUILD = ROOT / "build-bench"
PAINTPROBE = BUILD / "bench" / "paintprobe"
FLOOR = BUILD / "bench" / "floor"
ROUTES = BUILD / "bench" / "routes"
ORVANTA = BUILD / "src" / "app" / "orvanta"
SERVER_NAME = "orvanta_backend-x86_64-unknown-linux-gnu"
DEMO_FOLDER = BUILD / "src" / "app" / "binaries"
DEMO = DEMO_FOLDER / "backend" / SERVER_NAME
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
CHROMIUM = Path("/usr/bin/chromium")
PYTHON = "/usr/bin/python3"  # Debian's, which has the gi, webview and Xlib modules

SPLASH_SIZE = (500, 350)
IDLE_SECONDS = 3.0
FILE_SIZES = {"10MB.txt": 10_000_000, "50MB.txt": 50_000_000}
LARGE_FILE = ("100MB.txt", 100_000_000)  # read and written back while the screen probe watches

PYWEBVIEW_SCRIPT = """
import sys, webview
url, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
webview.create_window('Orvanta', url, width=width, height=height)
webview.start(gui='gtk')
"""


def say(text):
    print(f"[bench] {text}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------- processes

def proc_table():
    """pid -> (ppid, session id) for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        table[int(entry)] = (int(fields[1]), int(fields[3]))
    return table


def process_tree(root):
    """The process and everything it started: its descendants, and whatever still runs in its
    session (helpers that were reparented when their parent went away)."""
    table = proc_table()
    members = {pid for pid, (_, session) in table.items() if session == root}
    if root in table:
        members.add(root)
    grew = True
    while grew:
        grew = False
        for pid, (ppid, _) in table.items():
            if ppid in members and pid not in members:
                members.add(pid)
                grew = True
    return members


def exe_name(pid):
    try:
        return Path(os.readlink(f"/proc/{pid}/exe")).name
    except OSError:
        try:
            return Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            return ""


def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def is_server(pid, server_folder):
    """The analysis server: by its executable's name, or by the working directory the shell gives
    it (the benchmark's own server is a script, so its executable is the interpreter)."""
    if exe_name(pid).startswith("orvanta_backend"):
        return True
    try:
        return server_folder is not None and Path(os.readlink(f"/proc/{pid}/cwd")) == server_folder
    except OSError:
        return False


def tree_pss(root, server_folder=None):
    """PSS of the whole tree in MiB, and of the analysis server's subtree apart: the references
    have no server of their own, so it is not counted as the shell's."""
    members = process_tree(root)
    table = proc_table()
    excluded = {pid for pid in members if is_server(pid, server_folder)}
    grew = True
    while grew:
        grew = False
        for pid in members:
            if pid not in excluded and table.get(pid, (0, 0))[0] in excluded:
                excluded.add(pid)
                grew = True
    detail = {}
    for pid in members - excluded:
        name = exe_name(pid)
        detail[name] = detail.get(name, 0) + pss_kib(pid) / 1024
    ours = sum(detail.values())
    apart = sum(pss_kib(pid) for pid in excluded) / 1024
    return ours, apart, detail


class Run:
    """One started program: its process, its session (it leads a new one) and its log."""

    def __init__(self, argv, log_path, env=None, cwd=None):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.started_ns = time.monotonic_ns()
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=env, cwd=cwd, start_new_session=True)
        self.pid = self.proc.pid

    def stop(self):
        """Ends the program and everything it started, by process id."""
        members = process_tree(self.pid)
        for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 2.0)):
            for pid in members:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline:
                self.proc.poll()
                members = {pid for pid in members if Path(f"/proc/{pid}").exists() and not is_zombie(pid)}
                if not members:
                    break
                time.sleep(0.05)
            if not members:
                break
        try:
            self.proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            pass
        self.log.close()


def is_zombie(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_http(url, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen(url, timeout=1) as response:
                if response.status == 200:
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def port_free():
    """True when nothing listens on port 8001: a server that is shutting down may no longer answer
    and still hold the port, so this binds instead of asking."""
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        try:
            with socket.socket(family, socket.SOCK_STREAM) as probe:
                probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                probe.bind((host, 8001))
        except OSError as error:
            if family == socket.AF_INET6 and error.errno == errno.EADDRNOTAVAIL:
                continue  # no IPv6 loopback here
            return False
    return True


def wait_port_free(timeout=30):
    """Waits until port 8001 is free, so the next run starts its own server."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if port_free():
            return True
        time.sleep(0.1)
    return False


def require_port_free():
    """Another program on port 8001 would answer in our server's place and spoil the run."""
    if not wait_port_free():
        raise RuntimeError("port 8001 is taken by another program")


# ---------------------------------------------------------------- windows

class Screen:
    def __init__(self):
        self.display = xdisplay.Display()
        self.root = self.display.screen().root
        self.atoms = {name: self.display.intern_atom(name) for name in
                      ("_NET_CLIENT_LIST", "_NET_WM_PID", "WM_PROTOCOLS", "WM_DELETE_WINDOW")}

    def windows_of(self, pids):
        """Viewable top-level windows whose _NET_WM_PID is one of pids: (window, width, height)."""
        found = []
        prop = self.root.get_full_property(self.atoms["_NET_CLIENT_LIST"], X.AnyPropertyType)
        for wid in (prop.value if prop else []):
            window = self.display.create_resource_object("window", wid)
            try:
                pid_prop = window.get_full_property(self.atoms["_NET_WM_PID"], Xatom.CARDINAL)
                if not pid_prop or pid_prop.value[0] not in pids:
                    continue
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                geometry = window.get_geometry()
                found.append((window, geometry.width, geometry.height))
            except Exception:  # the window went away meanwhile
                continue
        return found

    def wait_window(self, run, accept, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if run.proc.poll() is not None:
                raise RuntimeError(f"exited with status {run.proc.returncode} before its window showed")
            windows = [w for w in self.windows_of(process_tree(run.pid)) if accept(w[1], w[2])]
            if windows:
                return max(windows, key=lambda w: w[1] * w[2])
            time.sleep(0.05)
        raise RuntimeError("its window did not show in time")

    def request_close(self, window):
        """A close request as the window manager sends it when the user clicks the close button."""
        event = protocol.event.ClientMessage(window=window, client_type=self.atoms["WM_PROTOCOLS"],
                                             data=(32, [self.atoms["WM_DELETE_WINDOW"], X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.sync()  # the server has passed it on when this returns

    def wait_unmapped(self, window, run, since_ns, timeout):
        """Seconds from since_ns until `window` is no longer viewable (hidden, destroyed, or its
        program gone); None when it stays on screen for `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    break
            except Exception:  # destroyed
                break
            if run.proc.poll() is not None:
                break
            time.sleep(0.001)
        else:
            return None
        return (time.monotonic_ns() - since_ns) / 1e9


# ---------------------------------------------------------------- programs

class Programs:
    """How each program is started for each purpose. `ours` runs a copy of the shell in a folder of
    its own with an analysis server beside it, as a user's installation has it."""

    def __init__(self, work, splash_url, have_ours, have_demo):
        self.work = work
        self.splash_url = splash_url
        self.have_ours = have_ours
        self.have_demo = have_demo
        self.main_size = (1280, 800)
        self.counter = 0
        if have_ours:
            self.demo_app = self.install_app("app-demo", demo=True)
            self.bridge_app = self.install_app("app-bridge", demo=False)

    def install_app(self, name, demo):
        folder = self.work / name
        backend = folder / "binaries" / "backend"
        backend.mkdir(parents=True)
        shutil.copy2(ORVANTA, folder / "orvanta")
        target = backend / SERVER_NAME
        if demo and self.have_demo:
            shutil.copytree(DEMO_FOLDER, folder / "binaries", dirs_exist_ok=True)
        elif not demo:
            target.write_text(f"#!/bin/sh\nexec {PYTHON} {BENCH / 'bridge_server.py'}\n")
            target.chmod(0o755)
        return folder

    def log_path(self, label):
        self.counter += 1
        return self.work / "logs" / f"{self.counter:03d}-{label}.log"

    def env(self, **extra):
        env = dict(os.environ)
        env["LOCALAPPDATA"] = str(self.work / "appdata")  # a settings folder of the benchmark's own
        env.update(extra)
        return env

    def start(self, name, purpose, url=None, size=None, extra_env=None):
        size = size or SPLASH_SIZE
        url = url or self.splash_url
        log = self.log_path(f"{name}-{purpose}")
        env = self.env(**(extra_env or {}))
        if name == "ours":
            app = self.bridge_app if purpose == "bridge" else self.demo_app
            return Run([str(app / "orvanta")], log, env=env, cwd=app)
        if name == "floor":
            argv = [str(FLOOR), "--size", f"{size[0]}x{size[1]}"]
            if purpose == "bridge":
                argv.append("--echo")
            return Run(argv + [url], log, env=env)
        if name == "MiniBrowser":
            return Run([str(MINIBROWSER), url], log, env=env)
        if name == "pywebview":
            return Run([PYTHON, "-c", PYWEBVIEW_SCRIPT, url, str(size[0]), str(size[1])], log, env=env)
        if name == "Chromium":
            profile = tempfile.mkdtemp(prefix="chromium-", dir=self.work / "profiles")
            return Run([str(CHROMIUM), f"--app={url}", f"--user-data-dir={profile}",
                        f"--window-size={size[0]},{size[1]}", "--no-sandbox", "--disable-gpu",
                        "--no-first-run", "--disable-background-networking", "--disable-component-update",
                        "--disable-sync"], log, env=env)
        raise ValueError(name)


# ---------------------------------------------------------------- measurements

class Bench:
    def __init__(self, programs, screen, rounds):
        self.programs = programs
        self.screen = screen
        self.rounds = rounds
        self.samples = {}  # (figure, program) -> [values]
        self.pairs = {}  # (figure, reference) -> [(ours, reference)]
        self.failures = {}  # (figure, program) -> [texts]
        self.notes = []
        self.details = {}  # program -> PSS by executable name, one entry a run

    def add(self, figure, program, value):
        self.samples.setdefault((figure, program), []).append(value)

    def fail(self, figure, program, error):
        self.failures.setdefault((figure, program), []).append(str(error))
        say(f"{figure} {program}: FAILED: {error}")

    # Figures 1 and 0: process start to the splash page's own paint (its logo's lavender, which
    # no native frame paints), and to the first frame with the splash's background colour at its
    # place, whoever paints it: one watcher, one grab per frame, for both.
    PROBE_TARGETS = [("first", "1e3c72", 22, 300), ("painted", "a5b4fc", 24, 40)]

    def start_to_paint(self, name):
        probe = None
        targets = [str(v) for target in self.PROBE_TARGETS for v in ("--target",) + target]
        for _ in range(40):
            probe = subprocess.Popen([str(PAINTPROBE), "watch", "--timeout-ms", "30000"] + targets,
                                     stdout=subprocess.PIPE, text=True)
            if probe.stdout.readline().strip() == "ready":
                break
            probe.wait()
            probe = None
            time.sleep(0.25)  # the last run's window is still on screen
        if probe is None:
            raise RuntimeError("the screen never cleared of the last run's window")
        if name == "ours":
            require_port_free()
        run = self.programs.start(name, "start")
        try:
            times = {}
            while len(times) < len(self.PROBE_TARGETS):
                line = probe.stdout.readline().split()
                if len(line) != 2 or line[0] not in dict((t[0], t) for t in self.PROBE_TARGETS):
                    shot = run.log_path.with_suffix(".png")
                    subprocess.run(["import", "-window", "root", str(shot)], capture_output=True, timeout=20)
                    raise RuntimeError(f"splash colour not seen ({' '.join(line) or 'no answer'}); screen: {shot}")
                times[line[0]] = (int(line[1]) - run.started_ns) / 1e6
            probe.wait()
            return {"start": times["painted"], "first_pixel": times["first"]}
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
            run.stop()
            wait_port_free()

    # Figures 2 and 5: PSS once the demo interface is shown and idle; then close request to exit.
    def memory_and_close(self, name):
        demo = None
        try:
            if name == "ours":
                require_port_free()
                run = self.programs.start("ours", "demo")
                splash = SPLASH_SIZE
                window = self.screen.wait_window(run, lambda w, h: (w, h) != splash, timeout=60)
                self.programs.main_size = (window[1], window[2])
            else:
                demo = self.start_demo()
                run = self.programs.start(name, "demo", url="http://localhost:8001/", size=self.programs.main_size)
                window = self.screen.wait_window(run, lambda w, h: w >= 200 and h >= 150, timeout=60)
            time.sleep(IDLE_SECONDS)
            server_folder = (self.programs.demo_app / "binaries" / "backend").resolve() if name == "ours" else None
            pss, server_pss, detail = tree_pss(run.pid, server_folder)
            asked = time.monotonic_ns()
            self.screen.request_close(window[0])
            gone_s = self.screen.wait_unmapped(window[0], run, asked, timeout=20)
            try:
                run.proc.wait(timeout=20)
                close_s = (time.monotonic_ns() - asked) / 1e9
            except subprocess.TimeoutExpired:
                close_s = None
            leftovers = []
            deadline = time.monotonic() + 2.0  # helpers end a moment after their parent
            while time.monotonic() < deadline:
                leftovers = [exe_name(pid) for pid in process_tree(run.pid) if not is_zombie(pid)]
                if not leftovers:
                    break
                time.sleep(0.1)
            return pss, server_pss, detail, gone_s, close_s, leftovers
        finally:
            if "run" in locals():
                run.stop()
            if demo:
                demo.stop()
            wait_port_free()

    def start_demo(self):
        require_port_free()
        token = secrets.token_urlsafe(32)[:43]
        run = Run([str(DEMO)], self.programs.log_path("demo"), env=self.programs.env(ORVANTA_SECURITY_TOKEN=token),
                  cwd=DEMO.parent)
        if not wait_http("http://localhost:8001/health", 20):
            run.stop()
            raise RuntimeError("the demo server did not answer its health check")
        return run

    # Figures 3, 4 and 7: the bench page times the bridge and file reads from inside the page;
    # the screen probe watches its animation while a large file is read and written.
    def bridge(self, name, calls):
        folder = self.programs.work / "bridge"
        results = folder / "results.json"
        results.unlink(missing_ok=True)
        for leftover in ("marks.json", "probe-ready", "written.txt"):
            (folder / leftover).unlink(missing_ok=True)
        watch = FrameWatch(folder) if name == "ours" else None
        env = {"BENCH_DIR": str(folder), "BENCH_CALLS": str(calls)}
        server = None
        require_port_free()
        if name == "floor":
            server = Run([PYTHON, str(BENCH / "bridge_server.py")], self.programs.log_path("bridge-server"),
                         env=self.programs.env(**env))
            if not wait_http("http://localhost:8001/health", 20):
                server.stop()
                raise RuntimeError("the bench server did not start")
        run = self.programs.start(name, "bridge", url="http://localhost:8001/", size=(1024, 768), extra_env=env)
        try:
            deadline = time.monotonic() + 120
            while not results.exists():
                if run.proc.poll() is not None:
                    raise RuntimeError(f"exited with status {run.proc.returncode} before posting results")
                if time.monotonic() > deadline:
                    raise RuntimeError("no results from the bench page in time")
                if b"\nErreur" in run.log_path.read_bytes():  # the shell's start-up failure lines
                    raise RuntimeError(f"the shell reported a start-up failure (see {run.log_path})")
                time.sleep(0.1)
            data = json.loads(results.read_text())
            if data.get("error"):
                raise RuntimeError(f"page: {data['error']}")
            if watch:
                watch.stop()
                data["responsive"] = watch.longest_gaps()
            return data
        finally:
            if watch:
                watch.stop()
            run.stop()
            if server:
                server.stop()
            wait_port_free()

    # ------------------------------------------------------------ rounds

    def alternate(self, references, measure_pair):
        """A B A B ...: each reference run is paired with a run of ours next to it, and the order
        within a pair flips every round so neither side always runs second."""
        for round_index in range(self.rounds):
            for reference in references:
                order = ["ours", reference] if round_index % 2 == 0 else [reference, "ours"]
                if not self.programs.have_ours:
                    order = [reference]
                values = {}
                for name in order:
                    values[name] = measure_pair(name)
                yield reference, values

    def run_start(self, references):
        for reference, values in self.alternate(references, lambda name: self.safely("start", name,
                                                                                       self.start_to_paint)):
            for figure in ("start", "first_pixel"):
                self.record_pair(figure, reference,
                                 {name: (times or {}).get(figure) for name, times in values.items()})

    def run_memory(self, references):
        def measure(name):
            outcome = self.safely("memory", name, self.memory_and_close)
            if outcome is None:
                return None
            pss, server_pss, detail, gone_s, close_s, leftovers = outcome
            self.details.setdefault(name, []).append({k: round(v, 1) for k, v in detail.items()})
            say(f"  {name}: {pss:.1f} MiB: " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(detail.items()))
                + (f" (+ server {server_pss:.1f} MiB)" if server_pss else "")
                + (f", window gone {gone_s:.3f} s" if gone_s is not None else ", window stayed on screen")
                + (f", close {close_s:.3f} s" if close_s is not None else ", did not exit on close"))
            closing[name] = {"gone": gone_s, "close": close_s}
            if gone_s is None:
                self.fail("gone", name, "the window stayed on screen for 20 s after the close request")
            if close_s is None:
                self.fail("close", name, "did not exit within 20 s of the close request")
            if leftovers:
                self.notes.append(f"{name}: still running after close: {', '.join(sorted(set(leftovers)))}")
            if server_pss:
                self.add("server_pss", name, server_pss)
            return pss

        closing = {}  # program -> its last run's closing figures, paired as memory is
        for reference, values in self.alternate(references, measure):
            self.record_pair("memory", reference, values)
            for figure in ("gone", "close"):
                self.record_pair(figure, reference,
                                 {name: closing[name][figure] for name in values if name in closing})
            closing.clear()

    def run_bridge(self, calls):
        def measure(name):
            data = self.safely("bridge", name, lambda n: self.bridge(n, calls))
            if data is None:
                return None
            times = sorted(data["bridge_ms"])
            median = statistics.median(times)
            p99 = times[min(len(times) - 1, int(round(0.99 * len(times))) - 1)]
            self.add("bridge_p99", name, p99)
            say(f"  {name}: round trip median {median:.3f} ms, p99 {p99:.3f} ms"
                + ("" if data.get("isolated") else " (clock clamped: page not cross-origin isolated)"))
            for file_name, figures in data.get("files", {}).items():
                if "read_ms" in figures:  # only the shell's page has read_text_file
                    read_s, fetch_s = figures["read_ms"] / 1000, figures["fetch_ms"] / 1000
                    self.add(f"read:{file_name}", "ours", read_s)
                    self.add(f"read:{file_name}", "fetch()", fetch_s)
                    self.pairs.setdefault((f"read:{file_name}", "fetch()"), []).append((read_s, fetch_s))
                    say(f"  {name}: {file_name} read_text_file {read_s:.3f} s, fetch {fetch_s:.3f} s")
                if "fs_bytes_ms" in figures:
                    bytes_s, text_s = figures["fs_bytes_ms"] / 1000, figures["fs_text_ms"] / 1000
                    self.add(f"bytes:{file_name}", "ours", bytes_s)
                    self.add(f"bytes:{file_name}", "fs.readTextFile", text_s)
                    self.pairs.setdefault((f"bytes:{file_name}", "fs.readTextFile"), []).append((bytes_s, text_s))
                    say(f"  {name}: {file_name} fs.readFile {bytes_s:.3f} s, fs.readTextFile {text_s:.3f} s")
            for phase, gap_ms in data.get("responsive", {}).items():
                self.add(f"responsive:{phase}", "ours", gap_ms)
                say(f"  {name}: longest screen gap, {phase}: {gap_ms:.0f} ms")
            if name == "ours" and not data.get("responsive"):
                self.fail("responsive:read", name, "no screen updates seen")
            return median

        for reference, values in self.alternate(["floor"], measure):
            p99s = {n: self.samples[("bridge_p99", n)][-1] for n in values if values[n] is not None}
            self.record_pair("bridge", reference, values)
            if len(p99s) == 2:
                self.pairs.setdefault(("bridge_p99", reference), []).append((p99s["ours"], p99s[reference]))
            self.safely("routes", "engine", self.engine_routes)

    ROUTES = {"reply": "engine: reply", "scheme": "engine: scheme fetch"}

    def engine_routes(self, _name):
        """The engine alone (bench/routes.cpp): a string in a script message reply, and fetch() from
        a URI scheme of its own, for the same files; paired with the last run of ours."""
        files = sorted((self.programs.work / "bridge" / "files").iterdir(), key=lambda p: p.stat().st_size)
        output = subprocess.run([str(ROUTES)] + [str(f) for f in files], capture_output=True, text=True,
                                timeout=180).stdout
        line = next((l for l in output.splitlines() if l.startswith("DONE ")), "DONE error no answer")
        if line.startswith("DONE error"):
            raise RuntimeError(line[5:])
        for key, ms in json.loads(line[5:]).items():
            route, file_name = key.split(":", 1)
            figure, label = f"read:{file_name}", self.ROUTES[route]
            self.add(figure, label, ms / 1000)
            ours = self.samples.get((figure, "ours"))
            if ours:
                self.pairs.setdefault((figure, label), []).append((ours[-1], ms / 1000))
            say(f"  {label}: {file_name} {ms / 1000:.3f} s")
        return True

    def safely(self, figure, name, measure):
        try:
            value = measure(name)
        except Exception as error:  # one failed run must not end the benchmark
            self.fail(figure, name, error)
            return None
        if figure == "start":
            say(f"  {name}: first pixel {value['first_pixel']:.0f} ms, page painted {value['start']:.0f} ms")
        return value

    def record_pair(self, figure, reference, values):
        for name, value in values.items():
            if value is not None:
                self.add(figure, name, value)
        if values.get("ours") is not None and values.get(reference) is not None:
            self.pairs.setdefault((figure, reference), []).append((values["ours"], values[reference]))


# ---------------------------------------------------------------- set-up

class FrameWatch:
    """Starts the screen probe once the bench page animates (its "animating" mark), keeps the time
    of every screen update, and gives the longest gap between updates in each phase the page
    marked: the animation alone, then a large read_text_file, then a large write_text_file."""

    PHASES = {"idle": ("idle-start", "read-start"), "read": ("read-start", "read-end"),
              "write": ("write-start", "write-end")}

    def __init__(self, folder):
        self.folder = folder
        self.frames = []
        self.probe = None
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def marks(self):
        try:
            return json.loads((self.folder / "marks.json").read_text())
        except (OSError, ValueError):
            return {}

    def watch(self):
        while "animating" not in self.marks():
            if self.stopping.wait(0.05):
                return
        self.probe = subprocess.Popen([str(PAINTPROBE), "frames", "--timeout-ms", "180000"], stdout=subprocess.PIPE,
                                      text=True)
        if self.probe.stdout.readline().strip() != "ready":
            return
        (self.folder / "probe-ready").touch()
        for line in self.probe.stdout:
            parts = line.split()
            if len(parts) == 2 and parts[0] == "frame":
                self.frames.append(int(parts[1]))

    def stop(self):
        self.stopping.set()
        if self.probe and self.probe.poll() is None:
            self.probe.terminate()
            self.probe.wait()
        self.thread.join(timeout=5)

    def longest_gaps(self):
        """Milliseconds; the phase's own start and end count as updates, so a screen that never
        changes during a phase gives the phase's whole length."""
        marks = self.marks()
        gaps = {}
        for phase, (start_mark, end_mark) in self.PHASES.items():
            start, end = marks.get(start_mark), marks.get(end_mark)
            if start is None or end is None:
                continue
            times = [start] + [t for t in self.frames if start < t < end] + [end]
            gaps[phase] = max(b - a for a, b in zip(times, times[1:])) / 1e6
        return gaps


def make_large_file(folder):
    folder.mkdir(parents=True, exist_ok=True)
    name, size = LARGE_FILE
    path = folder / name
    if path.exists() and path.stat().st_size == size:
        return
    line = b"Orvanta isotopic sample 0123456789 d13C -25.1 d15N 7.3 d18O 12.9 d2H -65 Sr87/86 0.7092\n"
    block = line * (1_000_000 // len(line) + 1)
    with path.open("wb") as out:
        written = 0
        while written < size:
            piece = block[: size - written]
            out.write(piece)
            written += len(piece)


def make_files(folder):
    folder.mkdir(parents=True, exist_ok=True)
    line = b"Orvanta isotopic sample 0123456789 d13C -25.1 d15N 7.3 d18O 12.9 d2H -65 Sr87/86 0.7092\n"
    for name, size in FILE_SIZES.items():
        path = folder / name
        if path.exists() and path.stat().st_size == size:
            continue
        with path.open("wb") as out:
            block = line * (1_000_000 // len(line) + 1)
            written = 0
            while written < size:
                piece = block[: size - written]
                out.write(piece)
                written += len(piece)


def serve_public(folder):
    """Serves the product's own pages to the reference programs from a loopback port."""
    class QuietHandler(SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = partial(QuietHandler, directory=str(folder))
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def warm_up(bench, names):
    """One unmeasured start of every program, so each run finds the same warm disk cache."""
    for name in names:
        try:
            bench.start_to_paint(name)
        except Exception as error:
            say(f"warm-up of {name} failed: {error}")


def run_session(bench, work):
    """Figure 8: the shell process's own PSS after a warm-up round of a long session and at its
    end (bench/session.py); one run, several minutes."""
    require_port_free()
    try:
        outcome = session.Session(ORVANTA, work / "session", bench.programs.env(), say=say).run()
    except (session.SessionError, OSError, subprocess.SubprocessError) as error:
        bench.fail("session_growth", "ours", error)
        return
    bench.add("session_growth", "ours", outcome["growth_mib"])
    bench.add("session_warm", "ours", outcome["warm_mib"])
    bench.add("session_end", "ours", outcome["end_mib"])
    bench.add("session_private", "ours", outcome["private_growth_mib"])
    bench.notes.append(f"long session: {outcome['counts']} in {outcome['seconds']:.0f} s")


def stripped_size(executable, work):
    copy = work / (executable.name + ".stripped")
    subprocess.run(["strip", "-o", str(copy), str(executable)], check=True)
    return copy.stat().st_size


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="2 rounds and 300 round trips: a fast look")
    parser.add_argument("--rounds", type=int, help="alternating pairs per reference (default 5)")
    parser.add_argument("--only", help="comma-separated figures: start,memory,bridge,size,session")
    parser.add_argument("--references", help="comma-separated subset of: floor,MiniBrowser,pywebview,Chromium")
    parser.add_argument("--json", default=str(BUILD / "bench-results.json"), help="where to save every sample")
    args = parser.parse_args()
    rounds = args.rounds or (2 if args.quick else 5)
    calls = 300 if args.quick else 1000
    only = set(args.only.split(",")) if args.only else {"start", "memory", "bridge", "size", "session"}
    if args.quick and not args.only:
        only.discard("session")  # a fast look leaves out the long session's minutes

    have_ours = ORVANTA.is_file()
    have_demo = DEMO.is_file()
    if not have_ours:
        say(f"{ORVANTA} is not built: measuring the references only")
    elif not have_demo:
        say(f"{DEMO} is not built: memory and close need the demo server; skipped")

    work = Path(tempfile.mkdtemp(prefix="orvanta-bench-"))
    (work / "logs").mkdir()
    (work / "profiles").mkdir()
    make_files(work / "bridge" / "files")
    make_large_file(work / "bridge" / "large")
    public = serve_public(ROOT / "public")
    splash_url = f"http://127.0.0.1:{public.server_address[1]}/splash.html"
    programs = Programs(work, splash_url, have_ours, have_demo)
    screen = Screen()
    bench = Bench(programs, screen, rounds)

    references = args.references.split(",") if args.references else ["floor", "MiniBrowser", "pywebview", "Chromium"]
    try:
        if "start" in only:
            say("warming up")
            warm_up(bench, (["ours"] if have_ours else []) + references)
            say("figures 0 and 1: start to first pixel and to splash painted")
            bench.run_start(references)
        if "memory" in only and have_demo:
            say("figures 2 and 5: memory of the idle demo interface, close to window gone and to exit")
            bench.run_memory(references)
        if "bridge" in only and have_ours:
            say("figures 3, 4 and 7: bridge round trip, large files, responsive window")
            bench.run_bridge(calls)
        if "session" in only and have_ours:
            say("figure 8: the shell's own memory over a long session (about 8 minutes)")
            run_session(bench, work)
        sizes = {}
        if "size" in only:
            if have_ours:
                sizes["ours"] = stripped_size(ORVANTA, work)
            sizes["floor"] = stripped_size(FLOOR, work)
    finally:
        public.shutdown()

    table = report.render(bench.samples, bench.pairs, bench.failures, sizes, rounds, calls)
    print(table)
    for note in bench.notes:
        print(f"note: {note}")
    Path(args.json).parent.mkdir(parents=True, exist_ok=True)
    Path(args.json).write_text(json.dumps({
        "samples": {f"{figure}|{name}": values for (figure, name), values in bench.samples.items()},
        "pairs": {f"{figure}|{ref}": values for (figure, ref), values in bench.pairs.items()},
        "failures": {f"{figure}|{name}": texts for (figure, name), texts in bench.failures.items()},
        "sizes": sizes, "notes": bench.notes, "memory_by_process": bench.details, "rounds": rounds, "calls": calls,
    }, indent=1))
    say(f"every sample: {args.json}; program logs: {work / 'logs'}")
    shutil.rmtree(work / "profiles", ignore_errors=True)
    shutil.rmtree(work / "bridge" / "files", ignore_errors=True)
    shutil.rmtree(work / "bridge" / "large", ignore_errors=True)
    (work / "bridge" / "written.txt").unlink(missing_ok=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
