#!/usr/bin/env bash
# Builds the release packages from a clean copy of the last commit:
#   CorvaneLibrary-<version>-windows-x64.zip  CorvaneLibrary.exe and CorvaneLibraryUpdater.exe
#   CorvaneLibrary-<version>-linux-x64.zip    CorvaneLibrary and CorvaneLibraryUpdater
# each with a .sha256 file beside it, and a sample manifest per system
# (latest.json for Windows, latest-linux.json) that names the package, its
# digest and its version. The page is built into the launcher; nothing else
# goes into a package.
#
#   scripts/package.sh [--version 1.6.0] [--out dist] [--only windows|linux]
#                      [--base-url https://host/launcher/updates/]
# Packaging programs that are already built (tests do this):
#   scripts/package.sh --only linux --from build/linux/bin [--with-resources DIR] ...
# --with-resources puts a resources folder beside the programs, which then
# replaces the built-in page and app.json (a test package whose version comes
# from its app.json).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

version=$(sed -nE 's/^project\(CorvaneLibrary VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
out="$root/dist"
only=""
from=""
resources=""
base_url="https://library.corvanedevelopment.com/launcher/updates/"
while (($#)); do
  case "$1" in
    --version) version="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --from) from="$2"; shift 2 ;;
    --with-resources) resources="$2"; shift 2 ;;
    --base-url) base_url="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "version must be like 1.6.0: $version" >&2; exit 2; }
if [[ -n "$from" && -z "$only" ]]; then echo "--from needs --only" >&2; exit 2; fi
systems=(${only:-windows linux})
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A clean tree: exactly the last commit, whatever the working folder holds.
if [[ -z "$from" ]]; then
  if [[ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]]; then
    echo "note: uncommitted changes are not packaged; building $(git -C "$root" rev-parse --short HEAD)" >&2
  fi
  mkdir "$work/src"
  git -C "$root" archive HEAD | tar -x -C "$work/src"
  export CCACHE_BASEDIR="$work/src"
fi

build() {  # system -> prints the folder holding the two programs
  local system=$1 dir="$work/build-$1"
  local args=(-S "$work/src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
              "-DCORVANE_VERSION=$version")
  if [[ $system == windows ]]; then
    local deps="${CORVANE_WIN_DEPS:-$("$root/scripts/win-deps.sh" | tail -n1)}"
    args+=("-DCMAKE_TOOLCHAIN_FILE=$work/src/cmake/mingw-w64.cmake" "-DCORVANE_WIN_DEPS=$deps")
  fi
  cmake "${args[@]}" >&2
  nice -n 10 cmake --build "$dir" -j2 --target CorvaneLibrary CorvaneLibraryUpdater >&2
  echo "$dir/bin"
}

for system in "${systems[@]}"; do
  case "$system" in
    windows) suffix=.exe; strip_tool=x86_64-w64-mingw32-strip ;;
    linux) suffix=""; strip_tool=strip ;;
    *) echo "unknown system: $system" >&2; exit 2 ;;
  esac
  bin="${from:-$(build "$system")}"
  stage="$work/stage-$system"
  rm -rf "$stage" && mkdir -p "$stage"
  for program in CorvaneLibrary CorvaneLibraryUpdater; do
    cp "$bin/$program$suffix" "$stage/"
    [[ -n "$from" ]] || "$strip_tool" "$stage/$program$suffix"
    chmod 0755 "$stage/$program$suffix"
  done
  [[ -z "$resources" ]] || cp -r "$resources" "$stage/resources"
  name="CorvaneLibrary-$version-$system-x64.zip"
  rm -f "$out/$name"
  # Fixed times, so the same programs give the same package.
  find "$stage" -exec touch -h -d "2000-01-01 00:00:00Z" {} +
  (cd "$stage" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | zip -q -X -@ "$out/$name")
  digest=$(sha256sum "$out/$name" | cut -d' ' -f1)
  echo "$digest  $name" > "$out/$name.sha256"
  manifest="$out/latest.json"
  [[ $system == linux ]] && manifest="$out/latest-linux.json"
  printf '{\n  "version": "%s",\n  "url": "%s%s",\n  "sha256": "%s",\n  "notes": "%s"\n}\n' \
    "$version" "$base_url" "$name" "$digest" "Corvane Library $version" > "$manifest"
  echo "$out/$name"
done
