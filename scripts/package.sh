#!/usr/bin/env bash
# Builds the release packages from a clean copy of the last commit:
#   CorvaneLibrary-<version>-windows-x64.zip  CorvaneLibrary.exe and CorvaneLibraryUpdater.exe
#   CorvaneLibrary-<version>-linux-x64.zip    CorvaneLibrary and CorvaneLibraryUpdater
#   corvane-library_<version>_amd64.deb       the Linux programs as a Debian package (below)
# each with a .sha256 file beside it, and a sample manifest per zip
# (latest.json for Windows, latest-linux.json) that names the package, its
# digest and its version. The page is built into the launcher; nothing else
# goes into a zip.
#
#   scripts/package.sh [--version 1.6.0] [--out dist] [--only windows|linux|deb]
#                      [--base-url https://host/launcher/updates/]
# Packaging programs that are already built (tests do this):
#   scripts/package.sh --only linux --from build/linux/bin [--with-resources DIR] ...
# --with-resources puts a resources folder beside the programs, which then
# replaces the built-in page and app.json (a test package whose version comes
# from its app.json).
#
# The .deb (dpkg-deb only; packaging/deb/ holds its texts) installs the two
# programs in /usr/lib/corvane-library/ with the package-managed marker that
# tells the launcher not to update itself, /usr/bin/corvane-library, the
# desktop entry, the icon rendered from assets-src/ in the hicolor sizes, the
# AppStream metadata, a manual page, and the licences and changelog. Its dependencies are
# what dpkg-shlibdeps finds, the libraries the launcher loads at run time, and
# a browser. Times come from the last commit (SOURCE_DATE_EPOCH), owners are
# root and files are sorted, so the same programs give the same package.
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
systems=(${only:-windows linux deb})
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
  if [[ $system == linux ]]; then
    # The build folder's name must not reach the programs.
    args+=("-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$work/src/=" "-DCMAKE_C_FLAGS=-ffile-prefix-map=$work/src/=")
  fi
  cmake "${args[@]}" >&2
  nice -n 10 cmake --build "$dir" -j2 --target CorvaneLibrary CorvaneLibraryUpdater >&2
  echo "$dir/bin"
}

# The run-time dependency that a library's own package declares for its
# soname, for libraries the launcher loads by name (dpkg-shlibdeps sees only
# the linked ones).
loaded_library_dependency() {  # soname, e.g. libcurl.so.4
  local soname=$1 owner name version
  owner=$(dpkg-query -S "*/x86_64-linux-gnu/$soname" 2>/dev/null | head -n1 | cut -d: -f1-2)
  [[ -n "$owner" ]] || { echo "no installed package has $soname" >&2; return 1; }
  name=${soname%%.so.*} version=${soname##*.so.}
  dpkg-query --control-show "$owner" shlibs | awk -v n="$name" -v v="$version" \
    '$1 == n && $2 == v { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }'
}

make_deb() {  # folder holding the two Linux programs
  local bin=$1 id=com.corvanedevelopment.CorvaneLibrary
  local epoch stage="$work/stage-deb" lib=usr/lib/corvane-library doc=usr/share/doc/corvane-library
  epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 946684800)}
  export SOURCE_DATE_EPOCH=$epoch
  rm -rf "$stage"
  mkdir -p "$stage/DEBIAN" "$stage/$lib" "$stage/usr/bin" "$stage/usr/share/applications" \
    "$stage/usr/share/metainfo" "$stage/$doc" "$stage/usr/share/icons/hicolor/scalable/apps"
  for program in CorvaneLibrary CorvaneLibraryUpdater; do
    install -m 0755 "$bin/$program" "$stage/$lib/$program"
    strip --remove-section=.comment --remove-section=.note "$stage/$lib/$program"
  done
  [[ -z "$resources" ]] || cp -r "$resources" "$stage/$lib/resources"
  # The launcher reads this file's presence: the package manager owns these
  # files, so the launcher reports updates and never installs them itself.
  echo deb > "$stage/$lib/package-managed"
  ln -s ../lib/corvane-library/CorvaneLibrary "$stage/usr/bin/corvane-library"

  local texts="$root/packaging/deb"
  cp "$texts/$id.desktop" "$stage/usr/share/applications/$id.desktop"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$epoch" +%F)/" \
    "$texts/$id.metainfo.xml.in" > "$stage/usr/share/metainfo/$id.metainfo.xml"
  cp "$root/assets-src/corvane-library-logo.svg" "$stage/usr/share/icons/hicolor/scalable/apps/$id.svg"
  local size
  for size in 48 64 128 256 512; do
    mkdir -p "$stage/usr/share/icons/hicolor/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$root/assets-src/corvane-library-logo.svg" \
      -o "$stage/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  done

  { cat "$texts/copyright.in"
    echo
    # The typeface's own licence paragraphs, as Debian ships them with it.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /^License: /' "$root/resources/fonts/Inter-LICENSE.txt"
  } | sed -e '${/^$/d}' > "$stage/$doc/copyright"
  mkdir -p "$stage/usr/share/man/man1"
  gzip -9n < "$texts/corvane-library.1" > "$stage/usr/share/man/man1/corvane-library.1.gz"
  printf 'corvane-library (%s) stable; urgency=medium\n\n  * Corvane Library %s.\n\n -- %s  %s\n' \
    "$version" "$version" "Corvane Development <packages@corvanedevelopment.com>" \
    "$(date -u -R -d "@$epoch")" | gzip -9n > "$stage/$doc/changelog.gz"

  # Dependencies: dpkg-shlibdeps wants a source package's control file.
  local shlibs="$work/shlibs" depends recommends
  mkdir -p "$shlibs/debian"
  printf 'Source: corvane-library\n\nPackage: corvane-library\nArchitecture: amd64\n' > "$shlibs/debian/control"
  depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$stage/$lib/CorvaneLibrary" "$stage/$lib/CorvaneLibraryUpdater" |
            sed -n 's/^shlibs:Depends=//p')
  depends+=", $(loaded_library_dependency libcurl.so.4), xdg-utils, chromium | www-browser"
  recommends=$(loaded_library_dependency libsecret-1.so.0)

  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f ! -perm -u+x -exec chmod 0644 {} +
  local size_kib
  size_kib=$(du -s --apparent-size -k --exclude=DEBIAN "$stage" | cut -f1)
  sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size_kib/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@RECOMMENDS@/$recommends/" "$texts/control.in" > "$stage/DEBIAN/control"
  (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
     xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

  local name="corvane-library_${version}_amd64.deb"
  find "$stage" -exec touch -h -d "@$epoch" {} +
  rm -f "$out/$name"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/$name" >/dev/null
  (cd "$out" && sha256sum "$name") > "$out/$name.sha256"
  echo "$out/$name"
}

for system in "${systems[@]}"; do
  if [[ $system == deb ]]; then
    make_deb "${from:-$(build linux)}"
    continue
  fi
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
