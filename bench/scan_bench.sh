#!/usr/bin/env bash
# The library scan over a generated Steam installation of 500, 2,000 and 5,000
# games (three libraries, an earlier library.json), first scan and rescan of
# the unchanged library, each as a ratio to a plain stat() traversal of the
# same files in the same run (medians of RUNS repetitions, default 3), with the
# peak resident memory of each. One process per size, so that each peak is
# its own. Then the phases of the other sources, each against a plain
# traversal of the same files: 500 owned-not-installed titles of a Steam
# account, 200 Epic Games manifests, the Windows stores' 500 GOG records and
# 500 Amazon rows (against a bare read of the same records), and the legacy
# walk over a generated tree of $CORVANE_LEGACY_FOLDERS folders (default
# 200,000).
#   bench/scan_bench.sh [RUNS] [SIZES...]       e.g. bench/scan_bench.sh 5 500 2000
# The worlds go to $CORVANE_BENCH_DIR (default /tmp); both sides run with a
# warm cache. $CORVANE_BENCH_BUILD picks the build folder (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(500 2000 5000)
build=${CORVANE_BENCH_BUILD:-build/bench}
if [ -z "${CORVANE_BENCH_BUILD:-}" ]; then
  scripts/install-deps.sh --test
  cmake --preset linux -B "$build" -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corvane_scan_bench corvane_sources_bench
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
for n in "${sizes[@]}"; do
  "$build/bin/corvane_scan_bench" "$n" "$runs" >>"$out" || status=$?
done
python3 - "$out" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
print()
print("%6s %8s %9s | %10s %6s %8s | %10s %6s %8s | %7s | %s"
      % ("games", "files", "stat ms", "first ms", "ratio", "peak MB", "rescan ms", "ratio", "peak MB", "save ms",
         "rescan"))
for r in rows:
    t = r["traversal_ms"]
    print("%6d %8d %9.1f | %10.1f %6.2f %8.1f | %10.1f %6.2f %8.1f | %7.1f | %s"
          % (r["games"], r["traversal_entries"], t, r["first_scan_ms"], r["first_scan_ms"] / t,
             r["first_scan_peak_kib"] / 1024, r["rescan_ms"], r["rescan_ms"] / t, r["rescan_peak_kib"] / 1024,
             r["library_save_ms"],
             "library.json untouched, %d titles to enrich" % r["rescan_titles_enriched"]
             if r["rescan_left_library_untouched"] else "LIBRARY.JSON REWRITTEN"))
if len(rows) > 1:
    a, b = rows[0], rows[-1]
    scale = b["games"] / a["games"]
    print()
    print("x%.0f games: first scan x%.2f, rescan x%.2f, traversal x%.2f (linear: x%.0f)"
          % (scale, b["first_scan_ms"] / a["first_scan_ms"], b["rescan_ms"] / a["rescan_ms"],
             b["traversal_ms"] / a["traversal_ms"], scale))
PY
phases=$(mktemp)
trap 'rm -f "$out" "$phases"' EXIT
for phase in owned epic launchers stores legacy; do
  "$build/bin/corvane_sources_bench" "$phase" "$runs" "${CORVANE_LEGACY_FOLDERS:-200000}" >>"$phases" || status=$?
done
python3 - "$phases" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
print()
print("%-7s %9s %12s | %9s %7s %6s %8s" % ("phase", "entries", "traversal ms", "phase ms", "ratio", "found", "peak MB"))
for r in rows:
    print("%-7s %9d %12.1f | %9.1f %7.2f %6d %8.1f"
          % (r["phase"], r["traversal_entries"], r["traversal_ms"], r["phase_ms"], r["phase_ms"] / r["traversal_ms"],
             r["found"], r["peak_kib"] / 1024))
PY
exit $status
