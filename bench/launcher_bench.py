#!/usr/bin/env python3
"""Start-up time, memory and API throughput of the Linux launcher.

Reports, for the build in build/linux (the "linux" preset: -O2):
  - time from process start to the first answered /api/bootstrap (median of N runs)
  - resident memory (VmRSS) one second after start-up
  - /api/status requests per second under wrk with 8 connections, against a
    static file of the same size served by the same server in the same run.
Usage: bench/launcher_bench.py [runs]   (run bench/run.sh to build first)
"""
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAUNCHER = os.path.join(ROOT, "build", "linux", "bin", "CorvaneLibrary")
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})")


class Launcher:
    def __init__(self, exe, data):
        env = dict(os.environ, LOCALAPPDATA=data)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([exe], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        line = self.proc.stderr.readline().decode()
        m = ADDRESS.search(line)
        if not m:
            raise SystemExit("launcher printed no page address: %r" % line)
        self.port, self.token = int(m.group(1)), m.group(2)
        self.stop = threading.Event()

    def request(self, method, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        conn.request(method, path, headers={"X-Corvane-Token": self.token, "Content-Length": "0"})
        res = conn.getresponse()
        body = res.read()
        conn.close()
        return res.status, body

    def keep_alive(self):
        def beat():
            while not self.stop.wait(2):
                try:
                    self.request("POST", "/api/heartbeat")
                except OSError:
                    pass
        threading.Thread(target=beat, daemon=True).start()

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.stop.set()
        self.proc.kill()
        self.proc.wait()


def time_to_bootstrap(exe, data):
    launcher = Launcher(exe, data)
    try:
        while True:
            try:
                status, _ = launcher.request("GET", "/api/bootstrap")
                if status == 200:
                    return time.perf_counter() - launcher.started
            except OSError:
                time.sleep(0.001)
    finally:
        launcher.close()


def wrk(port, path, token):
    out = subprocess.run(["wrk", "-t2", "-c8", "-d5s", "-H", "X-Corvane-Token: " + token,
                          "http://127.0.0.1:%d%s" % (port, path)], capture_output=True, text=True).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    return float(m.group(1)) if m else 0.0


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    if not os.path.exists(LAUNCHER):
        raise SystemExit("build the launcher first: bench/run.sh")
    with tempfile.TemporaryDirectory() as tmp:
        times = [time_to_bootstrap(LAUNCHER, os.path.join(tmp, "data-%d" % i)) for i in range(runs)]
        print("start to first /api/bootstrap: median %.1f ms (min %.1f, max %.1f, %d runs)"
              % (statistics.median(times) * 1e3, min(times) * 1e3, max(times) * 1e3, runs))

        # A copy beside a resources folder, so that one server also serves a
        # static file exactly as large as the status reply.
        install = os.path.join(tmp, "install")
        shutil.copytree(os.path.join(ROOT, "resources"), os.path.join(install, "resources"))
        exe = os.path.join(install, "CorvaneLibrary")
        shutil.copy2(LAUNCHER, exe)
        launcher = Launcher(exe, os.path.join(tmp, "data-wrk"))
        try:
            launcher.keep_alive()
            _, status_body = launcher.request("GET", "/api/status")
            time.sleep(1)
            print("resident memory after start-up: %.1f MiB" % (launcher.rss_kib() / 1024))
            with open(os.path.join(install, "resources", "same-size.json"), "wb") as f:
                f.write(b"x" * len(status_body))
            api = wrk(launcher.port, "/api/status", launcher.token)
            static = wrk(launcher.port, "/same-size.json", launcher.token)
            print("/api/status: %.0f req/s; static file of %d bytes: %.0f req/s; ratio %.2f"
                  % (api, len(status_body), static, api / static if static else 0))
        finally:
            launcher.close()


if __name__ == "__main__":
    main()
