#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-19, AddressSanitizer) and runs each for a
# while: scripts/fuzz.sh [seconds per target, default 120]. New crash inputs are
# left in build/fuzz/crashes; after the fix, keep them as seeds in tests/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
scripts/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/crashes
for target in build/fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  work=build/fuzz/corpus/${name#fuzz_}
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -artifact_prefix=build/fuzz/crashes/ "$work" "$corpus" 2>&1 | tail -n 3
done
