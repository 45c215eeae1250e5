#!/usr/bin/env bash
# Runs the browser tests: the page in Debian's headless Chromium, driven by
# playwright-core, against the launcher of the Linux build (build that first).
#   tests/browser/run.sh                 the default set
#   tests/browser/run.sh ui.test.js      chosen files
set -euo pipefail
cd "$(dirname "$0")"

# npm ci installs exactly what package-lock.json pins (versions and integrity
# digests); it runs again whenever the lock file is newer than the install.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

files=("$@")
if ((${#files[@]} == 0)); then
  files=(library.test.js launchers.test.js ui.test.js actions.test.js runtime.test.js layout.test.js grid.test.js scan_result.test.js pictures.test.js playtime.test.js)
fi
# One file at a time: each starts its own launcher and browser, and two cores
# are not enough to run several side by side without timing noise. A test
# that waits for something that never comes fails after five minutes instead
# of holding the whole run.
exec node --test --test-concurrency=1 --test-timeout=300000 --test-reporter=tap "${files[@]}"
