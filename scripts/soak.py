#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The lifecycle soak (run by scripts/soak.sh inside a private network namespace and display):
#   1. SOAK_CYCLES (100) starts of the shell with the demo server: main window shown, then closed
#      as a user would; each must exit with status 0.
#   2. SOAK_TERMS (30) starts ended by SIGTERM at a random moment (splash, wait, shown).
#   3. SOAK_WRITES (200) write_text_file calls killed with SIGKILL at a random moment.
#   4. A long session (bench/session.py; SOAK_SESSION=0 leaves it out): 20,000 bridge calls, 500 menu
#      picks, 200 reads of a 10 MB file and 20 web-process ends with their reloads in one run, with
#      the shell process's own PSS after a warm-up round and at the end.
# Then it reports leftover processes, leftover temporary files, torn files, the slowest cycle and
# the long session's memory growth.
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import session  # noqa: E402  (bench/session.py)
BUILD = ROOT / "build"
SHELL = BUILD / "src/app/orvanta"
WRITE_PROBE = BUILD / "tests/app/write_probe"
X11 = ROOT / "tests/server/x11_windows.py"
MARK = "ORVANTA_SOAK_MARK"


def windows_of(pid):
    out = subprocess.run(["/usr/bin/python3", str(X11), "list", str(pid)], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            found.append((int(parts[0]), parts[1] == "1", parts[2]))
    return found


def main_window(pid):
    shown = [w for w in windows_of(pid) if w[1] and w[2] != "500x350"]
    return shown[0][0] if len(shown) == 1 else None


def marked_processes(mark):
    """Processes that carry this soak's mark in their environment (the shell, its server, WebKit's)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environ = (entry / "environ").read_bytes()
            state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if f"{MARK}={mark}".encode() in environ.split(b"\0") and state not in ("Z", "X"):
            found.append(int(entry.name))
    return found


def wait_gone(mark, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if not marked_processes(mark):
            return []
        time.sleep(0.05)
    return marked_processes(mark)


class Soak:
    def __init__(self):
        self.work = Path(tempfile.mkdtemp(prefix=f"orvanta-soak-{os.getpid()}-"))
        self.tmp = self.work / "tmp"  # the shell's TMPDIR: what it leaves there is counted
        self.tmp.mkdir()
        self.config = self.work / "config"
        self.config.mkdir()
        self.leftover_processes = 0
        self.failures = []
        self.slowest = (0.0, "")

    def start(self, mark, log):
        env = dict(os.environ, LOCALAPPDATA=str(self.config), XDG_CONFIG_HOME=str(self.config), TMPDIR=str(self.tmp))
        env[MARK] = mark
        out = open(log, "wb")
        return subprocess.Popen([str(SHELL)], env=env, stdout=out, stderr=subprocess.STDOUT, cwd=self.work)

    def finish(self, mark, what):
        left = wait_gone(mark)
        if left:
            self.leftover_processes += len(left)
            self.failures.append(f"{what}: processes left behind: {left}")
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    def cycle(self, n):
        mark = uuid.uuid4().hex
        log = self.work / f"cycle-{n}.log"
        began = time.monotonic()
        shell = self.start(mark, log)
        window = None
        deadline = began + 60
        while window is None and time.monotonic() < deadline and shell.poll() is None:
            window = main_window(shell.pid)
            if window is None:
                time.sleep(0.1)
        shown = time.monotonic() - began
        if window is None:
            self.failures.append(f"cycle {n}: the main window never showed ({log})")
            shell.kill()
            shell.wait()
        else:
            subprocess.run(["/usr/bin/python3", str(X11), "close", str(window)], check=False)
            try:
                status = shell.wait(timeout=60)
            except subprocess.TimeoutExpired:
                shell.kill()
                status = shell.wait()
            if status != 0:
                self.failures.append(f"cycle {n}: exit status {status} ({log})")
        total = time.monotonic() - began
        if total > self.slowest[0]:
            self.slowest = (total, f"cycle {n} (main window after {shown:.2f} s)")
        self.finish(mark, f"cycle {n}")

    def terminated(self, n):
        mark = uuid.uuid4().hex
        log = self.work / f"term-{n}.log"
        delay = random.uniform(0.0, 6.0)  # splash (~1 s), waiting, shown (~3 s and later)
        shell = self.start(mark, log)
        time.sleep(delay)
        moment = "shown" if main_window(shell.pid) else "before the main window"
        shell.send_signal(signal.SIGTERM)
        try:
            status = shell.wait(timeout=60)
        except subprocess.TimeoutExpired:
            shell.kill()
            status = shell.wait()
            self.failures.append(f"SIGTERM {n}: did not end ({log})")
        if status not in (128 + signal.SIGTERM, -signal.SIGTERM):
            self.failures.append(f"SIGTERM {n} at {delay:.2f} s ({moment}): exit status {status} ({log})")
        self.finish(mark, f"SIGTERM {n} at {delay:.2f} s ({moment})")

    def writes(self, count):
        folder = self.work / "writes"
        folder.mkdir()
        target = folder / "target.txt"
        target.write_text("initial\n")
        known = {hash("initial\n")}  # every content that was complete at some moment
        torn = 0
        source = self.work / "source.txt"
        for n in range(count):
            text = f"version {n}: " + chr(ord("a") + n % 26) * (1_000_000 + n)  # about 1 MB
            source.write_text(text)
            probe = subprocess.Popen([str(WRITE_PROBE), str(target), str(source)])
            time.sleep(random.uniform(0.0, 0.03))
            probe.send_signal(signal.SIGKILL)
            probe.wait()
            now = target.read_text()
            if hash(now) not in known and now != text:
                torn += 1
            known.add(hash(text))
        leftovers = [p.name for p in folder.iterdir() if p.name != "target.txt"]
        return torn, leftovers

    def long_session(self):
        work = self.work / "session"
        work.mkdir()
        env = dict(os.environ, LOCALAPPDATA=str(self.config), XDG_CONFIG_HOME=str(self.config), TMPDIR=str(self.tmp))
        counts = {key: int(os.environ[f"SOAK_SESSION_{key.upper()}"]) for key in session.COUNTS
                  if f"SOAK_SESSION_{key.upper()}" in os.environ}
        try:
            outcome = session.Session(SHELL, work, env, say=lambda text: print(f"[soak] long session: {text}",
                                                                                  flush=True)).run(counts)
        except (session.SessionError, OSError, subprocess.SubprocessError) as error:
            self.failures.append(f"long session: {error} (log: {work / 'shell.log'})")
            return None
        if outcome["server_left_running"]:
            self.failures.append("long session: the analysis server still answers after the close")
        shutil.rmtree(work / "app", ignore_errors=True)
        (work / "10MB.txt").unlink(missing_ok=True)
        return outcome

    def run(self):
        cycles = int(os.environ.get("SOAK_CYCLES", "100"))
        terms = int(os.environ.get("SOAK_TERMS", "30"))
        writes = int(os.environ.get("SOAK_WRITES", "200"))
        began = time.monotonic()
        for n in range(1, cycles + 1):
            self.cycle(n)
        for n in range(1, terms + 1):
            self.terminated(n)
        torn, write_leftovers = self.writes(writes)
        long_session = self.long_session() if os.environ.get("SOAK_SESSION", "1") != "0" else None
        shell_tmp = [str(p.relative_to(self.tmp)) for p in self.tmp.rglob("*")]
        print(f"[soak] {cycles} start/show/close cycles, {terms} SIGTERM starts, {writes} killed writes "
              f"in {time.monotonic() - began:.0f} s")
        print(f"[soak] leftover processes: {self.leftover_processes}")
        print(f"[soak] leftover temporary files: {len(shell_tmp) + len(write_leftovers)} "
              f"(shell TMPDIR: {len(shell_tmp)}, beside the written file: {len(write_leftovers)})")
        print(f"[soak] torn files: {torn}")
        print(f"[soak] slowest cycle: {self.slowest[0]:.2f} s, {self.slowest[1]}")
        if long_session:
            print(f"[soak] long session: {long_session['counts']} in {long_session['seconds']:.0f} s; "
                  f"shell PSS {long_session['warm_mib']:.1f} MiB after the warm-up round, "
                  f"{long_session['end_mib']:.1f} MiB at the end: growth {long_session['growth_mib']:+.1f} MiB "
                  f"(target: at most {session.GROWTH_TARGET_MIB} MiB); "
                  f"its private memory: {long_session['private_growth_mib']:+.1f} MiB")
        for failure in self.failures:
            print(f"[soak] FAILED {failure}")
        ok = not self.failures and self.leftover_processes == 0 and torn == 0 and not shell_tmp and not write_leftovers
        if ok:
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print(f"[soak] logs kept in {self.work}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(Soak().run())
