#!/usr/bin/env python3
"""The server at scale and under load: the real Linux launcher with libraries
of 0, 2,000 and 5,000 entries.

For each size it reports:
  - start to the first answered /api/bootstrap (median of 5 starts)
  - /api/status latency, median and p99, of 1,000 sequential polls on one
    kept-alive connection, against a static file of the same size served by
    the same server in the same run (the ratio is the goal: within 3 times)
  - the same polls with If-None-Match (304, no body)
  - 200 concurrent pollers (4 processes x 50 connections, each polling as fast
    as it can) for DURATION seconds, while one more process sends a heartbeat
    every 500 ms: status median/p99, heartbeat p99 and max, errors, and
    whether the launcher still runs afterwards
  - resident memory after start, after 1,000 polls, the peak (VmHWM), and
    settled: after SETTLE more seconds of a page's polling once a second, by
    when an idle launcher has let its web library go and keeps its polled
    bodies compressed
Status polls ask for gzip as the page (a browser) does; the "plain" column is
a client that does not, which the launcher answers by inflating.
Usage: bench/server_load.py [--duration SECONDS] [--settle SECONDS] [--sizes 0,2000,5000]
(build first: cmake --build --preset linux --target CorvaneLibrary)
"""
import argparse
import http.client
import json
import multiprocessing as mp
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAUNCHER = os.path.join(ROOT, "build", "linux", "bin", "CorvaneLibrary")
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})")


def make_library(data, n, games_dir):
    """n entries as a scan writes them; every installed entry has a folder."""
    folder = os.path.join(data, "CorvaneLibrary")
    os.makedirs(folder, exist_ok=True)
    entries = []
    for i in range(n):
        loc = os.path.join(games_dir, "game-%d" % i)
        os.makedirs(loc, exist_ok=True)
        entries.append({
            "id": "steam:%d" % (100000 + i), "name": "Benchmark Game %d" % i, "publisher": "Bench Publisher",
            "developer": "Bench Studio", "manufacturer": "Bench", "kind": "game", "install_location": loc,
            "executable": os.path.join(loc, "game.exe"), "size_bytes": 1000000 + i, "source": "Steam",
            "store_app_id": str(100000 + i), "launch_uri": "steam://rungameid/%d" % (100000 + i),
            "banner_path": os.path.join(loc, "banner.jpg"), "logo_path": "", "owned": True,
            "installed": True, "last_played": 0})
    with open(os.path.join(folder, "library.json"), "w") as f:
        json.dump(entries, f, indent=2)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump({"consent": True, "scanner_revision": 1 << 30}, f)


def start(exe, data):
    env = dict(os.environ, LOCALAPPDATA=data)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    t0 = time.perf_counter()
    proc = subprocess.Popen([exe], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    m = ADDRESS.search(proc.stderr.readline().decode())
    if not m:
        raise SystemExit("the launcher printed no page address")
    port, token = int(m.group(1)), m.group(2)
    while True:
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            c.request("GET", "/api/bootstrap", headers={"X-Corvane-Token": token})
            r = c.getresponse()
            r.read()
            if r.status == 200:
                return proc, port, token, time.perf_counter() - t0
        except OSError:
            time.sleep(0.001)


def rss_mib(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def timed_gets(port, path, headers, count):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    times, size = [], 0
    for _ in range(count):
        t = time.perf_counter()
        c.request("GET", path, headers=headers)
        r = c.getresponse()
        body = r.read()
        times.append(time.perf_counter() - t)
        size = len(body)
        if r.status not in (200, 304):
            raise SystemExit("%s answered %d" % (path, r.status))
    c.close()
    return times, size


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(len(s) * p))] * 1e3 if s else 0.0


def poller_process(port, token, connections, seconds, out):
    import threading
    lat, errors = [], [0]
    lock = threading.Lock()
    stop_at = time.perf_counter() + seconds

    def run():
        c = None
        mine = []
        while time.perf_counter() < stop_at:
            try:
                if c is None:
                    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                t = time.perf_counter()
                c.request("GET", "/api/status", headers={"X-Corvane-Token": token, "Accept-Encoding": "gzip"})
                r = c.getresponse()
                r.read()
                mine.append(time.perf_counter() - t)
                if r.status != 200:
                    with lock:
                        errors[0] += 1
                if r.getheader("Connection", "").lower() == "close":
                    c.close()
                    c = None
            except (OSError, http.client.HTTPException):
                # A kept-alive connection the server closed between two polls
                # is reopened; anything else counts.
                with lock:
                    errors[0] += 1
                if c is not None:
                    c.close()
                c = None
        with lock:
            lat.extend(mine)

    threads = [threading.Thread(target=run) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.put((lat, errors[0]))


def heartbeat_process(port, token, seconds, out):
    lat, errors = [], 0
    stop_at = time.perf_counter() + seconds
    while time.perf_counter() < stop_at:
        t = time.perf_counter()
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
            c.request("POST", "/api/heartbeat", headers={"X-Corvane-Token": token, "Content-Length": "0"})
            r = c.getresponse()
            r.read()
            c.close()
            if r.status != 200:
                errors += 1
        except (OSError, http.client.HTTPException):
            errors += 1
        lat.append(time.perf_counter() - t)
        time.sleep(0.5)
    out.put((lat, errors))


def bench_size(n, duration, settle, tmp):
    data = os.path.join(tmp, "data-%d" % n)
    make_library(data, n, os.path.join(tmp, "games-%d" % n))
    install = os.path.join(tmp, "install-%d" % n)
    shutil.copytree(os.path.join(ROOT, "resources"), os.path.join(install, "resources"))
    exe = os.path.join(install, "CorvaneLibrary")
    shutil.copy2(LAUNCHER, exe)

    starts = []
    for _ in range(5):
        proc, port, token, took = start(exe, data)
        starts.append(took)
        proc.kill()
        proc.wait()

    proc, port, token, _ = start(exe, data)
    hb = mp.Queue()
    import threading
    keep = threading.Event()

    def keep_alive():
        # The launcher ends 45 s after start without a heartbeat.
        while not keep.wait(2):
            try:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
                c.request("POST", "/api/heartbeat", headers={"X-Corvane-Token": token, "Content-Length": "0"})
                c.getresponse().read()
                c.close()
            except (OSError, http.client.HTTPException):
                pass
    threading.Thread(target=keep_alive, daemon=True).start()
    try:
        auth = {"X-Corvane-Token": token}
        page = dict(auth, **{"Accept-Encoding": "gzip"})
        time.sleep(0.5)
        rss_start = rss_mib(proc.pid)
        status_t, _ = timed_gets(port, "/api/status", page, 1000)
        rss_polls = rss_mib(proc.pid)
        plain_t, size = timed_gets(port, "/api/status", auth, 200)
        c = http.client.HTTPConnection("127.0.0.1", port)
        c.request("GET", "/api/status", headers=auth)
        r = c.getresponse()
        r.read()
        etag = r.getheader("ETag")
        c.close()
        cond_t, _ = timed_gets(port, "/api/status", dict(page, **{"If-None-Match": etag}), 1000)
        with open(os.path.join(install, "resources", "same-size.json"), "wb") as f:
            f.write(b"x" * size)
        static_t, _ = timed_gets(port, "/same-size.json", {}, 1000)

        out = mp.Queue()
        pollers = [mp.Process(target=poller_process, args=(port, token, 50, duration, out)) for _ in range(4)]
        beater = mp.Process(target=heartbeat_process, args=(port, token, duration, hb))
        beater.start()
        for p in pollers:
            p.start()
        peak_during = 0.0
        end = time.time() + duration
        while time.time() < end:
            peak_during = max(peak_during, rss_mib(proc.pid))
            time.sleep(1)
        lat, errors = [], 0
        for _ in pollers:
            l, e = out.get()
            lat += l
            errors += e
        for p in pollers:
            p.join()
        hb_lat, hb_errors = hb.get()
        beater.join()
        peak = max(rss_mib(proc.pid, "VmHWM"), peak_during) if proc.poll() is None else peak_during
        # A page's polls, once a second, while the launcher settles.
        settle_end = time.time() + settle
        while time.time() < settle_end and proc.poll() is None:
            timed_gets(port, "/api/status", dict(page, **{"If-None-Match": etag}), 1)
            time.sleep(1)
        alive = proc.poll() is None
        rss_settled = rss_mib(proc.pid) if alive else 0.0
        print("| %s | %.0f | %s | %.2f / %.2f | %.2f | %.2f | %.2f | %.2f | %.0f / %.0f | %d | %.0f / %.0f | %d | %s | %.1f | %.1f | %.1f | %.1f |" % (
            "{:,}".format(n), statistics.median(starts) * 1e3, "{:,}".format(size),
            pct(status_t, 0.5), pct(status_t, 0.99), pct(plain_t, 0.5), pct(cond_t, 0.5), pct(static_t, 0.5),
            statistics.median(status_t) / statistics.median(static_t),
            pct(lat, 0.5), pct(lat, 0.99), len(lat), pct(hb_lat, 0.99), max(hb_lat) * 1e3 if hb_lat else 0,
            errors + hb_errors, "yes" if alive else "NO", rss_start, rss_polls, peak, rss_settled), flush=True)
    finally:
        keep.set()
        proc.kill()
        proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--duration", type=float, default=60)
    ap.add_argument("--settle", type=float, default=45)
    ap.add_argument("--sizes", default="0,2000,5000")
    args = ap.parse_args()
    if not os.path.exists(LAUNCHER):
        raise SystemExit("build the launcher first")
    print("| entries | start to bootstrap ms | status bytes | status median / p99 ms | plain status median ms | "
          "304 median ms | static median ms | ratio | 200 pollers median / p99 ms | polls | heartbeat p99 / max ms | "
          "errors | still running | RSS start MB | RSS after 1,000 polls MB | RSS peak MB | RSS settled MB |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|:-:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        for n in [int(s) for s in args.sizes.split(",")]:
            bench_size(n, args.duration, args.settle, tmp)


if __name__ == "__main__":
    main()
