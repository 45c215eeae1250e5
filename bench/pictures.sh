#!/usr/bin/env bash
# Pictures at the width the page draws them: bench/picture_bench.cpp (first
# scaling, cached answer, bytes) over store-sized banners, then the page with
# those banners before (the stored pictures) and after (the scaled ones):
# bytes and decode time for a screen of cards (bench/pictures_bench.mjs).
#   bench/pictures.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-24}
scripts/install-deps.sh --test
cmake --preset linux -B build/bench -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target corvane_picture_bench
cmake --preset linux >/dev/null
cmake --build --preset linux --target CorvaneLibrary
if [[ ! -f tests/browser/node_modules/.package-lock.json || tests/browser/package-lock.json -nt tests/browser/node_modules/.package-lock.json ]]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
work=$(mktemp -d "${CORVANE_BENCH_DIR:-/tmp}/corvane-pictures-XXXXXX")
trap 'rm -rf "$work"' EXIT
build/bench/bin/corvane_picture_bench "$work" "$count"
node bench/pictures_bench.mjs "$work" "$count"
