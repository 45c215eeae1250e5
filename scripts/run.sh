#!/usr/bin/env bash
# Installs what building needs, builds the Linux launcher and starts it.
# The launcher opens its page in an app-mode Chromium-family browser (or the
# desktop's default browser); without a display it prints the page address.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets ccache reuse objects between clones in different folders (CI builds in a fresh one).
export CCACHE_BASEDIR="$PWD"
scripts/install-deps.sh
cmake --preset linux -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build --preset linux --target CorvaneLibrary
exec build/linux/bin/CorvaneLibrary
