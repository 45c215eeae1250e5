#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Safe to run again: apt-get only acts on what is missing.
#   scripts/install-deps.sh            build and run (Linux build)
#   scripts/install-deps.sh --test     also the Windows cross build, Wine, browser tests, benchmarks and
#                                      the Debian package's tools (dpkg-dev, lintian, validators, xprop, rsvg-convert)
#   scripts/install-deps.sh --fuzz     also clang-19 and libFuzzer (the fuzz preset, scripts/fuzz.sh)
# The tests replay the fuzz seeds in the GCC build, so --test needs no clang.
set -euo pipefail

want_test=0
want_fuzz=0
for arg in "$@"; do
  case "$arg" in
    --test) want_test=1 ;;
    --fuzz) want_fuzz=1 ;;
    *) echo "usage: $0 [--test] [--fuzz]" >&2; exit 2 ;;
  esac
done

packages=(
  cmake ninja-build ccache g++ pkg-config git ca-certificates
  libcpp-httplib-dev nlohmann-json3-dev libre2-dev libcurl4-openssl-dev libzip-dev libssl-dev zlib1g-dev libpng-dev
  libsecret-1-dev xdg-utils libstb-dev libsqlite3-dev libyaml-dev libpugixml-dev
)
if (( want_test )); then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    wine wine64 dpkg-dev unicode-data perl python3
    xvfb chromium fonts-dejavu-core nodejs npm wrk hyperfine curl procps
    zip unzip
    gnome-keyring dbus dbus-x11
    lintian desktop-file-utils appstream x11-utils librsvg2-bin
  )
fi
if (( want_fuzz )); then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodejs may come from another repository with npm bundled; accept any working node and npm
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
(( ${#missing[@]} == 0 )) && exit 0

SUDO=""
(( EUID != 0 )) && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
