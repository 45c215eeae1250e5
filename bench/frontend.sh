#!/usr/bin/env bash
# Builds the Linux launcher and measures the page's drawing speed in headless
# Chromium (bench/frontend_bench.mjs says what is measured).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake --preset linux >/dev/null
cmake --build --preset linux --target CorvaneLibrary
if [[ ! -f tests/browser/node_modules/.package-lock.json || tests/browser/package-lock.json -nt tests/browser/node_modules/.package-lock.json ]]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
node bench/frontend_bench.mjs "$@"
