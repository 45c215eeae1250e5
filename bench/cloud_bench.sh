#!/usr/bin/env bash
# The library sync at 5,000 entries (or the sizes given): request body size
# and build time, the reply of every entry applied, the memory peak of both
# against the library's own size in memory, and one whole sync against a
# local stand-in. $CORVANE_BENCH_BUILD picks the build folder (default build/bench).
#   bench/cloud_bench.sh [SIZES...]
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000)
build=${CORVANE_BENCH_BUILD:-build/bench}
if [ -z "${CORVANE_BENCH_BUILD:-}" ]; then
  scripts/install-deps.sh --test
  cmake --preset linux -B "$build" -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corvane_cloud_bench
# One process per size, so each peak is its own.
for n in "${sizes[@]}"; do "$build/bin/corvane_cloud_bench" "$n"; done
