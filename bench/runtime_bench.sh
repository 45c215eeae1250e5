#!/usr/bin/env bash
# One runtime-watcher pass: the machine's own process list (Linux /proc), and
# the matching of N installed games against a list of P processes, for sizes
# that show whether matching grows with N + P or with N x P (medians of 5).
#   bench/runtime_bench.sh [extra --benchmark_* flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake --preset linux -B build/bench -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target corvane_runtime_bench
build/bench/bin/corvane_runtime_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
