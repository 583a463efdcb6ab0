#!/usr/bin/env python3
"""Runs the named commands in turn, round after round (hyperfine runs each command's runs in one
block, so a change in the machine's load falls on one command only), after one warm-up round.
Writes JSON shaped like hyperfine's export: per command the wall times of its runs, and the
medians of its user and system times. (Peak RSS is measured apart: a child of this process
starts from its size.)
  paired_runs.py RUNS JSON -n NAME CMD [-n NAME CMD ...]
"""
import json
import os
import shlex
import statistics
import sys
import time


def run(command):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            fd = os.open(os.devnull, os.O_WRONLY)
            os.dup2(fd, 1)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"paired_runs: {shlex.join(command)} failed")
    return wall, usage.ru_utime, usage.ru_stime


def main(argv):
    if len(argv) < 6 or (len(argv) - 3) % 3 != 0:
        sys.exit(__doc__)
    runs, out = int(argv[1]), argv[2]
    commands = []
    for i in range(3, len(argv), 3):
        if argv[i] != "-n":
            sys.exit(__doc__)
        commands.append((argv[i + 1], shlex.split(argv[i + 2])))
    measured = {name: [] for name, _ in commands}
    for round_ in range(runs + 1):
        for name, command in commands:
            result = run(command)
            if round_ > 0:
                measured[name].append(result)
    results = []
    for name, _ in commands:
        rows = measured[name]
        results.append({
            "command": name,
            "times": [r[0] for r in rows],
            "user": statistics.median(r[1] for r in rows),
            "system": statistics.median(r[2] for r in rows),
        })
    with open(out, "w") as f:
        json.dump({"results": results}, f)


if __name__ == "__main__":
    main(sys.argv)
