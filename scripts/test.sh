#!/usr/bin/env bash
# Builds and runs every test on a fresh machine: installs the Debian packages,
# the Linux build with its unit and integration tests, the Windows build (its
# dependency cache built once per machine) with the same tests under Wine in a
# private prefix, the fuzz targets over their seed inputs (replayed in the
# Linux build), and the page in headless Chromium against the Linux launcher.
#   scripts/test.sh            everything
#   scripts/test.sh linux      only the Linux build's tests (also: windows, fuzz, browser, package)
# The package part builds the Debian package from the Linux build, installs it
# with apt-get (sudo when not root), runs it as an ordinary user and removes it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets ccache reuse objects between clones in different folders (CI builds in a fresh one).
export CCACHE_BASEDIR="$PWD"
parts=("${@:-linux browser package windows fuzz}")
parts=(${parts[*]})

scripts/install-deps.sh --test

passed=0
failed=0
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs ctest, shows its output, and adds its counts to the totals.
count_ctest() {
  local rc=0
  "$@" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 || true)
  if [[ -n "$line" ]]; then
    local f total
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - f))
    failed=$((failed + f))
  elif ((rc != 0)); then
    failed=$((failed + 1))
  fi
  ((rc == 0)) || status=1
}

# Runs node's test runner, shows its output, and adds its counts to the totals.
count_node() {
  local rc=0
  "$@" 2>&1 | tee "$log" || rc=$?
  local p f
  p=$(grep -E '^(ℹ|#) pass [0-9]+' "$log" | tail -n1 | grep -oE '[0-9]+' || true)
  f=$(grep -E '^(ℹ|#) fail [0-9]+' "$log" | tail -n1 | grep -oE '[0-9]+' || true)
  if [[ -n "$p" && -n "$f" ]]; then
    passed=$((passed + p))
    failed=$((failed + f))
  elif ((rc != 0)); then
    failed=$((failed + 1))
  fi
  ((rc == 0)) || status=1
}

# Runs a script that ends with "<name>: N passed, N failed", and adds its counts.
count_plain() {
  local rc=0
  "$@" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E '^[a-z]+: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n1 || true)
  if [[ -n "$line" ]]; then
    passed=$((passed + $(sed -E 's/^[a-z]+: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
  elif ((rc != 0)); then
    failed=$((failed + 1))
  fi
  ((rc == 0)) || status=1
}

for part in "${parts[@]}"; do
  case "$part" in
    linux)
      echo "== Linux build"
      cmake --preset linux >/dev/null
      cmake --build --preset linux
      # The seed replays are the fuzz part's.
      count_ctest ctest --preset linux -LE fuzz
      ;;
    windows)
      echo "== Windows build (mingw-w64, tests under Wine)"
      CORVANE_WIN_DEPS=$(scripts/win-deps.sh | tail -n1)
      export CORVANE_WIN_DEPS
      # A build folder configured against another dependency prefix keeps that
      # prefix's paths in its cache (docs/windows-build.md): configure it anew.
      fresh=()
      if [[ -f build/windows/CMakeCache.txt ]] &&
        grep -o 'win-deps/[0-9a-f]\{16\}' build/windows/CMakeCache.txt | grep -qv "win-deps/${CORVANE_WIN_DEPS##*/}"; then
        fresh=(--fresh)
      fi
      cmake --preset windows "${fresh[@]}" >/dev/null
      cmake --build --preset windows
      # The release package of the programs just built, on every run.
      scripts/package.sh --only windows --from build/windows/bin --out build/windows/dist >/dev/null
      # Wine now and then fails to start a program at all: no output and an
      # exit within tens of milliseconds (WINEDEBUG=-all keeps its reason
      # quiet). Tests that failed run once more in a fresh prefix; a real
      # fault fails both times, and the first run's failures stay in the log.
      before_passed=$passed before_failed=$failed before_status=$status
      count_ctest scripts/wine-env.sh ctest --preset windows
      summary='tests passed, [0-9]+ tests? failed out of [0-9]+'
      if grep -qE "$summary" "$log" && ((failed > before_failed)); then
        first_passed=$((passed - before_passed)) first_failed=$((failed - before_failed))
        passed=$before_passed failed=$before_failed status=$before_status
        echo "== Windows: the ${first_failed} failed tests once more"
        count_ctest scripts/wine-env.sh ctest --preset windows --rerun-failed
        passed=$((passed + first_passed))
        # A second run that ran nothing proves nothing.
        grep -qE "$summary" "$log" || { failed=$((failed + first_failed)); status=1; }
      fi
      ;;
    fuzz)
      # Each fuzz target built with GCC and a plain driver that feeds it its
      # seeds (tests/fuzz/replay_main.cpp), in the Linux build: no second,
      # clang build for this. scripts/fuzz.sh does the real fuzzing.
      echo "== Fuzz targets over their seeds (Linux build)"
      cmake --preset linux >/dev/null
      cmake --build --preset linux --target corvane_fuzz_targets
      count_ctest ctest --preset linux -L fuzz
      ;;
    browser)
      echo "== Browser tests (headless Chromium, Linux launcher)"
      cmake --preset linux >/dev/null
      cmake --build --preset linux --target CorvaneLibrary
      count_node tests/browser/run.sh
      ;;
    package)
      echo "== Debian package (built, installed with apt-get, run as a user on Xvfb, removed)"
      cmake --preset linux >/dev/null
      cmake --build --preset linux --target CorvaneLibrary CorvaneLibraryUpdater
      count_plain tests/package/run.sh build/linux/bin
      ;;
    *)
      echo "unknown part: $part (linux, windows, fuzz, browser, package)" >&2
      exit 2
      ;;
  esac
done

echo
echo "total: ${passed} passed, ${failed} failed"
exit "$status"
