#!/usr/bin/env bash
# dirSize over 100,000 files and chooseExecutable over a 2,000-file game
# folder, each as a ratio to `du -sb` of the same tree measured in the same
# run (medians of 5 repetitions; below 1.0 is faster than du). du runs as a
# process, so the cost of starting it is measured too and shown taken out.
#   bench/utils_bench.sh [extra --benchmark_* flags]
# The trees go to $CORVANE_BENCH_DIR (default /tmp); put it on the disk that
# matters to you. Both sides run with a warm cache.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake --preset linux -B build/bench -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target corvane_utils_bench
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/bench/bin/corvane_utils_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@"
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
start = runs["BM_duStart"]
def show(what, ours, base):
    o, d = runs[ours], runs[base]
    print("%-42s %9.2f ms   du -sb %9.2f ms   ratio %.2f   (du without its %.1f ms start: %.2f)"
          % (what, o, d, o / d, start, o / max(d - start, 1e-9)))
print()
show("dirSize, 100,000 files", "BM_dirSize", "BM_duTree")
show("chooseExecutable, 2,000-file game folder", "BM_chooseExecutable", "BM_duGame")
PY
