#!/usr/bin/env bash
# Builds the Linux launcher and runs the whole-program benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake --preset linux >/dev/null
cmake --build --preset linux --target CorvaneLibrary
python3 bench/launcher_bench.py "$@"
