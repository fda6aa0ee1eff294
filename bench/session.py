# SPDX-License-Identifier: MIT
"""A long session: one run of the shell driven as a working day would, and the shell process's
own memory after a warm-up and at the end. Used by `make soak` (scripts/soak.py) and by the
benchmark (bench/harness.py, figure 8).

The shell runs from a copy in a folder of its own with bench/session_server.py as its analysis
server. The work comes in rounds; each round makes bridge calls, file reads and menu picks, then
ends the main view's web process and waits until the shell has loaded the page again. Ends are
spaced so that each one is reloaded: the shell reloads a window's page at most 3 times in 60 s.
The first round is the warm-up; the proportional set size (Pss of /proc/PID/smaps_rollup) of the
shell process alone, not its web processes, is read after it and after the last round.
"""
import json
import os
import shutil
import signal
import subprocess
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
X11 = HERE.parent / "tests" / "server" / "x11_windows.py"
PYTHON = "/usr/bin/python3"
SERVER_NAME = "orvanta_backend-x86_64-unknown-linux-gnu"
CONTROL = "http://127.0.0.1:8001"

COUNTS = {"calls": 20_000, "menus": 500, "reads": 200, "ends": 20}
FILE_BYTES = 10_000_000
END_SPACING_S = 21.0  # more than 60 s / 3 between two ends
SETTLE_S = 3.0  # before each memory reading
# F10 opens the first menu (File), Down reaches its first item, Return picks it.
MENU_PICK_KEYS = ["F10", "Down", "Return"]
KEY_DELAY_MS = 120
GROWTH_TARGET_MIB = 4


class SessionError(RuntimeError):
    pass


def install(folder, shell):
    """A copy of the shell with the session server beside it, as an installation has it."""
    backend = folder / "binaries" / "backend"
    backend.mkdir(parents=True)
    shutil.copy2(shell, folder / "orvanta")
    server = backend / SERVER_NAME
    server.write_text(f"#!/bin/sh\nexec {PYTHON} {HERE / 'session_server.py'}\n")
    server.chmod(0o755)
    return folder / "orvanta"


def memory_mib(pid):
    """{"pss": .., "private": ..}: the process's proportional set size, and its private dirty
    memory alone (what it wrote itself: its heaps, not the library pages and the display buffers
    it shares with its web process, whose share of the PSS moves as web processes come and go)."""
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        fields[name] = int(value.split()[0]) / 1024
    if "Pss" not in fields or "Private_Dirty" not in fields:
        raise SessionError(f"no Pss for process {pid}")
    return {"pss": fields["Pss"], "private": fields["Private_Dirty"]}


def children(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry.name))
            except (OSError, IndexError, ValueError):
                pass
    return found


def web_processes(pid):
    """The shell's web processes: WebKit starts them as its children."""
    found = []
    for child in children(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().strip().startswith("WebKitWebProces"):
                found.append(child)
        except OSError:
            pass
    return found


def request(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    with urllib.request.urlopen(urllib.request.Request(CONTROL + path, data=data), timeout=10) as answer:
        return json.loads(answer.read() or b"{}")


def status():
    return request("/control/status")


def report_of(task_id):
    """[error text] once the page has reported the task ("" when it went well), else None."""
    reports = status()["reports"]
    return [reports[task_id]] if task_id in reports else None


def wait_for(what, condition, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            value = condition()
        except OSError:
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise SessionError(f"gave up waiting for {what} after {limit:.0f} s")


def main_window(pid):
    out = subprocess.run([PYTHON, str(X11), "list", str(pid)], capture_output=True, text=True).stdout
    shown = [line.split() for line in out.splitlines()]
    shown = [w for w in shown if len(w) >= 3 and w[1] == "1" and w[2] != "500x350"]
    return shown[0][0] if len(shown) == 1 else None


class Session:
    def __init__(self, shell, work, env=None, say=print):
        self.work = Path(work)
        self.say = say
        self.program = install(self.work / "app", shell)
        self.file = self.work / "10MB.txt"
        self.file.write_text(("0123456789abcdef" * (FILE_BYTES // 16 + 1))[:FILE_BYTES])
        self.env = dict(env or os.environ)
        self.env.setdefault("LOCALAPPDATA", str(self.work / "appdata"))
        self.shell = None
        self.window = None
        self.last_end = 0.0

    # ---- what the driver does to the running shell

    def task(self, kind, count):
        body = {"kind": kind, "count": count}
        if kind == "reads":
            body.update(path=str(self.file), bytes=FILE_BYTES)
        task_id = str(request("/control/task", body)["id"])
        error = wait_for(f"{kind} x{count}", lambda: report_of(task_id), 600)[0]
        if error:
            raise SessionError(f"{kind}: {error}")

    def focus(self):
        subprocess.run(["timeout", "10", "xdotool", "windowactivate", "--sync", self.window], capture_output=True)
        subprocess.run(["timeout", "10", "xdotool", "mousemove", "--window", self.window, "600", "450", "click", "1"],
                       capture_output=True)

    def menu_picks(self, count):
        before = status()["menus"]
        self.focus()
        for _ in range(count):
            subprocess.run(["timeout", "30", "xdotool", "key", "--delay", str(KEY_DELAY_MS)] + MENU_PICK_KEYS,
                           check=True)
        wait_for(f"{count} menu picks to reach the page", lambda: status()["menus"] >= before + count, 30)

    def end_web_process(self):
        wait = self.last_end + END_SPACING_S - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        loads = status()["loads"]
        victims = web_processes(self.shell.pid)
        if not victims:
            raise SessionError("the shell has no web process to end")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.last_end = time.monotonic()
        wait_for("the page to be loaded again", lambda: status()["loads"] > loads, 60)

    def round(self, calls, menus, reads):
        self.task("calls", calls)
        self.task("reads", reads)
        self.menu_picks(menus)
        self.end_web_process()

    # ---- the whole session

    def run(self, counts=None):
        counts = dict(COUNTS, **(counts or {}))
        rounds = max(1, counts["ends"])
        per_round = {k: counts[k] // rounds for k in ("calls", "menus", "reads")}
        log = open(self.work / "shell.log", "wb")
        self.shell = subprocess.Popen([str(self.program)], env=self.env, cwd=self.work, stdout=log,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        began = time.monotonic()
        try:
            wait_for("the page's first load", lambda: status()["loads"] >= 1, 90)
            self.window = wait_for("the main window", lambda: main_window(self.shell.pid), 30)
            readings = {}
            for n in range(1, rounds + 1):
                last = n == rounds
                share = {k: (counts[k] - per_round[k] * (rounds - 1)) if last else per_round[k] for k in per_round}
                self.round(**share)
                if n == 1 or last:
                    time.sleep(SETTLE_S)
                    reading = memory_mib(self.shell.pid)
                    readings["warm" if n == 1 else "end"] = reading
                    self.say(f"round {n}/{rounds}: shell PSS {reading['pss']:.1f} MiB, "
                             f"private {reading['private']:.1f} MiB")
            readings.setdefault("end", readings["warm"])
            subprocess.run([PYTHON, str(X11), "close", self.window], check=False)
            exit_status = self.shell.wait(timeout=60)
            if exit_status != 0:
                raise SessionError(f"the shell exited with status {exit_status} (log: {self.work / 'shell.log'})")
            final = status_after_exit()
            warm, end = readings["warm"], readings["end"]
            return {"warm_mib": warm["pss"], "end_mib": end["pss"], "growth_mib": end["pss"] - warm["pss"],
                    "private_growth_mib": end["private"] - warm["private"], "seconds": time.monotonic() - began,
                    "counts": counts, **final}
        finally:
            if self.shell.poll() is None:
                for pid in [self.shell.pid] + children(self.shell.pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                self.shell.wait()
            log.close()


def status_after_exit():
    """Once the shell has stopped its server, nothing answers on the port any more."""
    try:
        status()
        return {"server_left_running": True}
    except OSError:
        return {"server_left_running": False}
