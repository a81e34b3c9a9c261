#!/usr/bin/env python3
"""Runs the start-up rounds for startup.sh: launches each program and waits
for its stamp from this one process, the same way for every program.

Nothing else is started while a program starts up: a wait that spawned a
process every few milliseconds (grep, sleep) would take the machine from the
program it measures, and more from the one that is waited for that way.

Usage: startup_rounds.py RUNS URL CLIENT_BIN MINIMAL [BASELINE_BIN]
Prints one line per program: its name and its times in milliseconds."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime

SETTLE_S = 0.5  # lets the helpers of the run before exit first
GIVE_UP_S = 15.0


def now_ms():
    return time.time() * 1000.0


def home_env(home):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    return env


def finish(child, home, patience_s):
    """Waits for the program to end (kills it after `patience_s`) and removes its home."""
    try:
        child.wait(timeout=patience_s)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    shutil.rmtree(home, ignore_errors=True)


def log_stamp_ms(line):
    # "2026-12-17 03:52:01.123 info  client main window opened" in local time
    return datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp() * 1000.0


def client_once(bin_dir):
    """Milliseconds from launch to the record "main window opened", or None."""
    home = tempfile.mkdtemp()
    log = os.path.join(home, "norva", "logs", "client.log")
    found = None
    t0 = now_ms()
    child = subprocess.Popen([os.path.join(bin_dir, "norva-client")], cwd=home, env=home_env(home),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while found is None and now_ms() - t0 < GIVE_UP_S * 1000 and child.poll() is None:
        time.sleep(0.01)
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                found = next((l for l in f if "main window opened" in l), None)
        except FileNotFoundError:
            pass
    subprocess.run(["wmctrl", "-c", "Norva"], stderr=subprocess.DEVNULL)
    finish(child, home, 3)
    return None if found is None else log_stamp_ms(found) - t0


def minimal_once(program, url):
    """Milliseconds from launch to the stamp the minimal program prints."""
    home = tempfile.mkdtemp()
    t0 = now_ms()
    child = subprocess.Popen([program, url], env=home_env(home), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    line = child.stdout.readline()
    finish(child, home, GIVE_UP_S)
    return float(line) - t0 if line.strip() else None


def main():
    runs, url, client_bin, minimal = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    baseline = sys.argv[5] if len(sys.argv) > 5 else ""
    launchers = {"client": lambda: client_once(client_bin),
                 "minimal": lambda: minimal_once(minimal, url)}
    if baseline:
        launchers["baseline"] = lambda: client_once(baseline)
    names = list(launchers)
    times = {name: [] for name in names}
    for i in range(runs):
        # Each round starts with a different program, so that none always
        # runs in the wake of the same other one.
        for k in range(len(names)):
            name = names[(i + k) % len(names)]
            time.sleep(SETTLE_S)
            t = launchers[name]()
            if t is None:
                print(f"run {i + 1}: the {name} showed no window", file=sys.stderr)
            else:
                times[name].append(round(t))
    for name in names:
        print(name, *times[name])


if __name__ == "__main__":
    main()
