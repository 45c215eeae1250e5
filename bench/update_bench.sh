#!/usr/bin/env bash
# Self-update figures, each against a plain tool measured in the same run:
# 1. The launcher downloads a 500 MB package from a local server and hashes
#    it (/api/update/install with a digest that will not match, so the work
#    ends right after the comparison), against curl of the same bytes into a
#    file followed by sha256sum, and against cp + sha256sum. The launcher's
#    peak memory (VmHWM) before and after.
# 2. The updater unpacks a package of 2,000 files into an empty folder,
#    against unzip of the same archive. The updater's fixed 500 ms pause
#    before unpacking is shown taken out.
#   bench/update_bench.sh      (after building the Linux launcher)
# The files go to $CORVANE_BENCH_DIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/linux/bin
[[ -x $bin/CorvaneLibrary && -x $bin/CorvaneLibraryUpdater ]] || { echo "build the Linux launcher first" >&2; exit 1; }
work=$(mktemp -d "${CORVANE_BENCH_DIR:-/tmp}/corvane-update-bench.XXXXXX")
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
now() { date +%s.%N; }

# 1. Download and verify.
head -c $((500 * 1024 * 1024)) /dev/urandom > "$work/package.zip"
mkdir -p "$work/www" && ln "$work/package.zip" "$work/www/package.zip"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work/www" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) & pids+=($!)
printf '{"version":"9.0.0","url":"http://127.0.0.1:%s/package.zip","sha256":"%064d"}' "$port" 0 > "$work/www/latest.json"
until curl -sf "http://127.0.0.1:$port/latest.json" >/dev/null; do sleep 0.1; done

install="$work/install"
mkdir -p "$install" && cp "$bin/CorvaneLibrary" "$bin/CorvaneLibraryUpdater" "$install/"
cp -r resources "$install/resources"
cat > "$install/resources/config/app.json" <<JSON
{"version":"1.5.2","update_manifest_url":"http://127.0.0.1:$port/latest.json","remote_sync_enabled":false,
 "auto_check_updates":true,"auto_download_updates":false}
JSON
mkdir -p "$work/data"
env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA="$work/data" TMPDIR="$work" "$install/CorvaneLibrary" 2>"$work/stderr" &
launcher=$!; pids+=($launcher)
until grep -q token= "$work/stderr" 2>/dev/null; do sleep 0.1; done
address=$(head -n1 "$work/stderr"); base=${address%%/\?token=*}; token=${address##*token=}
api() { curl -s -H "X-Corvane-Token: $token" "$@"; }
# The page's heartbeat, so the launcher stays for as long as the run takes.
(while :; do api -X POST "$base/api/heartbeat" >/dev/null; sleep 2; done) & pids+=($!)
until api "$base/api/status" | grep -q '"available":true'; do sleep 0.2; done
idle=$(awk '/VmHWM/ {print $2}' "/proc/$launcher/status")

# Warm the cache for every side alike.
cat "$work/package.zip" > /dev/null
t0=$(now); api -X POST "$base/api/update/install" > "$work/install.json"; t1=$(now)
grep -q 'SHA-256' "$work/install.json" || { echo "unexpected: $(cat "$work/install.json")" >&2; exit 1; }
peak=$(awk '/VmHWM/ {print $2}' "/proc/$launcher/status")
t2=$(now); curl -s -o "$work/curl.zip" "http://127.0.0.1:$port/package.zip"; sha256sum "$work/curl.zip" >/dev/null; t3=$(now)
rm -f "$work/curl.zip"
t4=$(now); cp "$work/package.zip" "$work/copy.zip"; sha256sum "$work/copy.zip" >/dev/null; t5=$(now)
rm -f "$work/copy.zip"
python3 - "$t0" "$t1" "$t2" "$t3" "$t4" "$t5" "$idle" "$peak" <<'PY'
import sys
t = list(map(float, sys.argv[1:7])); idle, peak = int(sys.argv[7]), int(sys.argv[8])
ours, curl, cp = t[1] - t[0], t[3] - t[2], t[5] - t[4]
print("download + verify 500 MB  launcher %.2f s   curl + sha256sum %.2f s (ratio %.2f)   cp + sha256sum %.2f s (ratio %.2f)"
      % (ours, curl, ours / curl, cp, ours / cp))
print("launcher peak memory      idle %.1f MiB   after the download %.1f MiB" % (idle / 1024, peak / 1024))
PY
kill "$launcher" 2>/dev/null || true

# 2. Unpacking 2,000 files.
mkdir -p "$work/tree/game"
python3 - "$work/tree/game" <<'PY'
import os, sys, random
random.seed(7)
for i in range(2000):
    d = os.path.join(sys.argv[1], "dir%02d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%04d.dat" % i), "wb") as f:
        f.write(os.urandom(random.randint(1000, 60000)))
PY
(cd "$work/tree" && zip -q -r -X "$work/files.zip" game)
rm -rf "$work/tree"
mkdir -p "$work/u1" "$work/u2"
t0=$(now); "$bin/CorvaneLibraryUpdater" --package "$work/files.zip" --target "$work/u1"; t1=$(now)
t2=$(now); unzip -q -o "$work/files.zip" -d "$work/u2"; t3=$(now)
diff -r "$work/u1" "$work/u2" >/dev/null || { echo "the two unpacked trees differ" >&2; exit 1; }
python3 - "$t0" "$t1" "$t2" "$t3" <<'PY'
import sys
t = list(map(float, sys.argv[1:5])); ours, unzip = t[1] - t[0], t[3] - t[2]
print("unpack 2,000 files        updater %.3f s (%.3f s without its 0.5 s pause)   unzip %.3f s   ratio %.2f (%.2f)"
      % (ours, ours - 0.5, unzip, ours / unzip, (ours - 0.5) / unzip))
PY
