#!/usr/bin/env python3
"""kill -9 at random moments of scans and settings writes, then check that
every file the launcher owns parses, that no temporary file of a save is left
after the next start, and that nothing acknowledged was lost.

Each round starts the real launcher on one data folder (a library of
ENTRIES games with their folders, consent given), starts a scan and a stream
of settings writes (favourites, visibility), kills the process after a random
delay, and checks:
  - config.json and library.json parse as JSON (the right top-level type);
  - every favourite whose POST was answered 200 before the kill is in
    config.json (a save is on disk before its answer);
  - library.json still holds every entry of the first library (a scan keeps
    entries, it never loses them);
  - after the next start, no "*.tmp-PID-N" file is left in the data folder.
Exits non-zero on the first failure.
Usage: bench/crash_suite.py [--kills 200] [--entries 300] [--launcher PATH]
"""
import argparse
import http.client
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})")


SERVICES = ("steam_store", "steam_shared_cdn", "steam_legacy_cdn", "epic_store", "epic_offer_cdn", "ea_site",
            "ea_media", "news_site_es", "news_site_br", "wikipedia", "wikidata")


def offline_copy(exe, folder):
    """A copy of the launcher whose app.json points every outside service at a
    local port where nothing listens, so that its scans ask nobody outside."""
    os.makedirs(folder)
    target = os.path.join(folder, os.path.basename(exe))
    shutil.copy2(exe, target)
    resources = os.path.join(folder, "resources")
    shutil.copytree(os.path.join(ROOT, "resources"), resources)
    path = os.path.join(resources, "config", "app.json")
    with open(path) as f:
        app = json.load(f)
    dead = "http://127.0.0.1:9"
    app.update({"service_" + s: dead for s in SERVICES})
    app.update({"update_manifest_url": dead + "/latest.json", "api_base_url": dead, "remote_sync_enabled": False,
                "auto_check_updates": False, "auto_download_updates": False, "auto_install_updates": False})
    with open(path, "w") as f:
        json.dump(app, f)
    return target


def start(exe, data):
    env = dict(os.environ, LOCALAPPDATA=data)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen([exe], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    m = ADDRESS.search(proc.stderr.readline().decode())
    if not m:
        proc.kill()
        raise SystemExit("the launcher printed no page address")
    return proc, int(m.group(1)), m.group(2)


def post(port, token, path, body):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    data = json.dumps(body)
    c.request("POST", path, body=data, headers={"X-Corvane-Token": token, "Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.status


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--entries", type=int, default=300)
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "linux", "bin", "CorvaneLibrary"))
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        args.launcher = offline_copy(args.launcher, os.path.join(tmp, "install"))
        data = os.path.join(tmp, "data")
        folder = os.path.join(data, "CorvaneLibrary")
        os.makedirs(folder)
        # A Steam for Linux library that every scan finds whole.
        home = os.path.join(tmp, "home")
        apps = os.path.join(home, ".steam", "steam", "steamapps")
        for i in range(args.entries):
            appid = 500000 + i
            os.makedirs(os.path.join(apps, "common", "Crash Game %d" % i))
            with open(os.path.join(apps, "common", "Crash Game %d" % i, "game.sh"), "w") as f:
                f.write("#!/bin/sh\n")
            with open(os.path.join(apps, "appmanifest_%d.acf" % appid), "w") as f:
                f.write('"AppState"\n{\n\t"appid"\t\t"%d"\n\t"name"\t\t"Crash Game %d"\n'
                        '\t"installdir"\t\t"Crash Game %d"\n\t"SizeOnDisk"\t\t"10"\n}\n' % (appid, i, i))
        os.environ["HOME"] = home
        with open(os.path.join(folder, "config.json"), "w") as f:
            json.dump({"consent": True, "scanner_revision": 1 << 30}, f)
        # One whole scan first: its library is what no later kill may lose.
        proc, port, token = start(args.launcher, data)
        post(port, token, "/api/scan", {})
        for _ in range(600):
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            c.request("GET", "/api/status", headers={"X-Corvane-Token": token})
            status = json.loads(c.getresponse().read())
            c.close()
            if not status["scan"]["scanning"]:
                break
            time.sleep(0.1)
        proc.kill()
        proc.wait()
        with open(os.path.join(folder, "library.json")) as f:
            ids = [e["id"] for e in json.load(f)]
        if len(ids) < args.entries:
            fail("the first scan found %d of %d games" % (len(ids), args.entries))

        acknowledged = set()
        leftovers_seen = 0
        for round_ in range(args.kills):
            proc, port, token = start(args.launcher, data)
            # What the previous kill left must be gone once the launcher runs.
            stray = [n for n in os.listdir(folder) if ".tmp-" in n]
            leftovers_seen += len(stray)
            stop = threading.Event()

            def writer():
                while not stop.is_set():
                    fav = rng.choice(ids)
                    try:
                        if post(port, token, "/api/favorite", {"id": fav, "favorite": True}) == 200:
                            acknowledged.add(fav)
                        post(port, token, "/api/settings",
                             {"show_launchers": rng.random() < 0.5, "show_external_apps": rng.random() < 0.5})
                    except (OSError, http.client.HTTPException):
                        return

            try:
                post(port, token, "/api/scan", {})
            except (OSError, http.client.HTTPException):
                pass
            t = threading.Thread(target=writer)
            t.start()
            time.sleep(rng.uniform(0.0, 0.4))
            proc.kill()
            proc.wait()
            stop.set()
            t.join()

            for name, kind in (("config.json", dict), ("library.json", list)):
                path = os.path.join(folder, name)
                try:
                    with open(path) as f:
                        value = json.load(f)
                except (OSError, ValueError) as e:
                    fail("round %d: %s does not parse: %s (seed %d)" % (round_, name, e, seed))
                if not isinstance(value, kind):
                    fail("round %d: %s is not a JSON %s" % (round_, name, kind.__name__))
            with open(os.path.join(folder, "config.json")) as f:
                favorites = json.load(f).get("favorites", {})
            lost = [i for i in acknowledged if not favorites.get(i)]
            if lost:
                fail("round %d: acknowledged favourites lost: %s (seed %d)" % (round_, lost[:5], seed))
            with open(os.path.join(folder, "library.json")) as f:
                kept = {e.get("id") for e in json.load(f)}
            missing = [i for i in ids if i not in kept]
            if missing:
                fail("round %d: library entries lost: %s (seed %d)" % (round_, missing[:5], seed))
            if stray and round_ > 0:
                fail("round %d: temporary files left after start-up: %s" % (round_, stray))

        proc, port, token = start(args.launcher, data)
        time.sleep(0.2)
        stray = [n for n in os.listdir(folder) if ".tmp-" in n]
        proc.kill()
        proc.wait()
        if stray:
            fail("temporary files left after the last start: %s" % stray)
        print("%d kills: every file parsed, %d acknowledged favourites kept, %d library entries kept, "
              "no temporary file left after a start (seed %d)" % (args.kills, len(acknowledged), len(ids), seed))


if __name__ == "__main__":
    main()
