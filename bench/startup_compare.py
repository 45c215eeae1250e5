#!/usr/bin/env python3
"""Start to the first answered /api/bootstrap, for one or more launchers side
by side: each is started in turn, ROUNDS times, on the same library of
ENTRIES entries (the library of server_load.py), so that a change in the
machine's load reaches all of them alike.

For each launcher: the wall time from exec to the answered bootstrap (median,
min, max), the CPU time of all its threads when the answer arrived, and its
minor page faults by then (in a VM, the first touch of a page can be most of
a start's cost).
Usage: bench/startup_compare.py [--entries 5000] [--rounds 11] LAUNCHER...
(no launcher given: build/linux/bin/CorvaneLibrary)
"""
import argparse
import os
import statistics
import tempfile

from server_load import LAUNCHER, make_library, start


def one_start(exe, data):
    proc, _, _, took = start(exe, data)
    try:
        with open("/proc/%d/stat" % proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
        return took * 1000, cpu, int(fields[7])
    finally:
        proc.kill()
        proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entries", type=int, default=5000)
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("launchers", nargs="*")
    args = ap.parse_args()
    launchers = args.launchers or [LAUNCHER]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        make_library(data, args.entries, os.path.join(tmp, "games"))
        runs = {exe: [] for exe in launchers}
        for _ in range(args.rounds):
            for exe in launchers:
                runs[exe].append(one_start(exe, data))
    print("| launcher | wall median (min, max) ms | CPU median ms | minor faults |")
    print("|---|---:|---:|---:|")
    for exe, rs in runs.items():
        walls = [r[0] for r in rs]
        print("| %s | %.0f (%.0f, %.0f) | %.0f | %d |" % (exe, statistics.median(walls), min(walls), max(walls),
                                                        statistics.median(r[1] for r in rs),
                                                        statistics.median(r[2] for r in rs)))


if __name__ == "__main__":
    main()
