#!/usr/bin/env bash
# Builds the static libraries the Windows build links (x86_64-w64-mingw32,
# posix thread model) from Debian's source packages, once per set of source
# versions, and prints the install prefix as the last line of stdout:
#
#   prefix=$(scripts/win-deps.sh | tail -n1)
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCORVANE_WIN_DEPS="$prefix"
#
# The prefix lives under ${CORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/corvane-library}/win-deps/<key>;
# <key> hashes the source versions apt offers, the cross compiler, the toolchain
# file and $recipe, so any of them changing builds a new prefix and an unchanged
# set is reused at once. Everything but the prefix goes to stderr.
# CORVANE_JOBS overrides the parallelism (default: nproc).
set -euo pipefail

# Bump whenever a change below alters what ends up in the prefix.
recipe=7

sources=(zlib libpng1.6 nlohmann-json3 cpp-httplib re2 curl libzip sqlite3 libyaml pugixml googletest)
triple=x86_64-w64-mingw32

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchain=$(cd "$here/../cmake" && pwd)/mingw-w64.cmake
cache_base=${CORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-library}
cache_root=$cache_base/win-deps
jobs=${CORVANE_JOBS:-$(nproc)}

say() { printf 'win-deps: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

as_root() {
  if (( EUID == 0 )); then
    "$@"
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo "$@"
  else
    die "needs root (or passwordless sudo) for: $*"
  fi
}

# --- build tools -------------------------------------------------------------

check_tools() {
  local -A need=(
    [${triple}-gcc-posix]=gcc-mingw-w64-x86-64-posix
    [${triple}-g++-posix]=g++-mingw-w64-x86-64-posix
    [${triple}-windres]=binutils-mingw-w64-x86-64
    [cmake]=cmake [ninja]=ninja-build [dpkg-source]=dpkg-dev
    [perl]=perl [python3]=python3 [apt-get]=apt [make]=make [gcc]=gcc [tclsh]=tcl
  )
  local missing=() tool f
  for tool in "${!need[@]}"; do
    command -v "$tool" >/dev/null || missing+=("${need[$tool]}")
  done
  for f in UnicodeData.txt CaseFolding.txt Scripts.txt; do
    [[ -f /usr/share/unicode/$f ]] || { missing+=(unicode-data); break; }
  done
  (( ${#missing[@]} == 0 )) && return 0

  say "installing missing build tools: ${missing[*]}"
  if ! { as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 ||
         { as_root apt-get update -qq >&2 &&
           as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2; }; }; then
    die "could not install ${missing[*]}; run scripts/install-deps.sh --test first"
  fi
}

# --- Debian source lists -----------------------------------------------------

# Prints stanza number $2 (1-based, counted the way apt's Sourcesentry counts
# them) of the deb822 file $1, as a deb-src stanza.
deb822_stanza_as_src() {
  awk -v want="$2" '
    function flush() { if (fields) { n++; if (n == want) { printf "%s", buf; found = 1 } } buf = ""; fields = 0 }
    /^[ \t]*$/ { flush(); next }
    { line = $0
      if (line !~ /^#/) fields = 1
      if (tolower(line) ~ /^types:/) line = "Types: deb-src"
      buf = buf line "\n" }
    END { flush(); exit !found }' "$1"
}

have_deb_src_lists() {
  [[ -n $(apt-get indextargets --format '$(SOURCESENTRY)' 'Created-By: Sources' 2>/dev/null) ]]
}

# Adds deb-src entries mirroring the machine's own Debian "deb" entries, in
# whichever format (deb822 .sources or one-line .list) each entry came from.
enable_deb_src() {
  local entries
  entries=$(apt-get indextargets --format '$(SOURCESENTRY)' 'Target-Of: deb' 'Origin: Debian' | sort -u)
  if [[ -z $entries ]]; then
    # Origin is only known once the Release files are there.
    as_root apt-get update -qq >&2
    entries=$(apt-get indextargets --format '$(SOURCESENTRY)' 'Target-Of: deb' 'Origin: Debian' | sort -u)
  fi
  [[ -n $entries ]] || entries=$(apt-get indextargets --format '$(SOURCESENTRY)' 'Target-Of: deb' | sort -u)
  [[ -n $entries ]] || die "apt has no 'deb' entries to derive deb-src entries from"

  local deb822="" oneline="" entry file n
  while IFS= read -r entry; do
    file=${entry%:*} n=${entry##*:}
    if [[ $file == *.sources ]]; then
      deb822+="$(deb822_stanza_as_src "$file" "$n")"$'\n\n'
    else
      oneline+="$(sed -n "${n}s/^\([[:space:]]*\)deb\([[:space:]]\)/\1deb-src\2/p" "$file")"$'\n'
    fi
  done <<<"$entries"

  local d=
  eval "$(apt-config shell d Dir::Etc::sourceparts/d)"
  d=${d%/}
  [[ -n $d ]] || d=/etc/apt/sources.list.d
  if [[ -n ${deb822//[$'\n']/} ]]; then
    say "enabling Debian source lists in $d/corvane-deb-src.sources"
    printf '# Written by corvane-library scripts/win-deps.sh\n%s' "$deb822" |
      as_root tee "$d/corvane-deb-src.sources" >/dev/null
  fi
  if [[ -n ${oneline//[$'\n']/} ]]; then
    say "enabling Debian source lists in $d/corvane-deb-src.list"
    printf '# Written by corvane-library scripts/win-deps.sh\n%s' "$oneline" |
      as_root tee "$d/corvane-deb-src.list" >/dev/null
  fi
}

ensure_source_lists() {
  have_deb_src_lists || enable_deb_src
  as_root apt-get update -qq >&2
  have_deb_src_lists || die "deb-src entries are still missing after enabling them"
}

# "package version" for every source version apt knows of our packages: one
# apt-cache call, as this is all an up-to-date cache hit has to pay for.
query_source_versions() {
  source_table=$({ apt-cache showsrc --only-source "${sources[@]}" 2>/dev/null || true; } |
    awk '/^Package:/ { p = $2 } /^Version:/ { print p, $2 }' | sort -u)
}

missing_sources() {
  local p
  for p in "${sources[@]}"; do
    grep -q "^$p " <<<"$source_table" || echo "$p"
  done
}

# Source versions of package $1 from source_table, newest first.
source_versions() {
  local v i sorted=()
  while read -r _ v; do
    i=0
    while (( i < ${#sorted[@]} )) && dpkg --compare-versions "${sorted[i]}" gt "$v"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done < <(grep "^$1 " <<<"$source_table")
  (( ${#sorted[@]} )) || die "apt knows no source package '$1'"
  printf '%s\n' "${sorted[@]}"
}

pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

# --- per-package recipes -----------------------------------------------------

# Set up by main: work, stage, final, log, cmake_common, src (per package).

cmake_build() { # name, then extra configure arguments
  local name=$1; shift
  cmake -S "$src" -B "$work/build/$name" "${cmake_common[@]}" "$@"
  cmake --build "$work/build/$name" -j "$jobs"
  DESTDIR=$stage cmake --install "$work/build/$name"
}

build_zlib() {
  # Only the static library: with libz.dll.a next to it FindZLIB would pick
  # the import library and the .exe would want zlib1.dll.
  cmake -S "$src" -B "$work/build/zlib" "${cmake_common[@]}"
  cmake --build "$work/build/zlib" -j "$jobs" --target zlibstatic
  install -D -m644 "$work/build/zlib/libzlibstatic.a" "$stage$final/lib/libz.a"
  install -D -m644 "$src/zlib.h" "$stage$final/include/zlib.h"
  install -D -m644 "$work/build/zlib/zconf.h" "$stage$final/include/zconf.h"
  install -D -m644 "$work/build/zlib/zlib.pc" "$stage$final/lib/pkgconfig/zlib.pc"
}

build_libpng1.6() {
  # Static only, found by find_package(PNG) against the static zlib above.
  cmake_build libpng -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF \
    -DZLIB_LIBRARY="$stage$final/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage$final/include"
}

build_nlohmann-json3() {
  cmake_build nlohmann-json3 -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_cpp-httplib() {
  # Split into httplib.h and a compiled httplib.cc by the source's split.py, as
  # Debian's Linux package is: the whole header-only file costs every
  # translation unit that includes it several seconds of compiling.
  grep -q 'CPPHTTPLIB_VERSION' "$src/httplib.h" && [[ -f $src/split.py ]] ||
    die "cpp-httplib: the source has no full httplib.h and split.py"
  cmake_build cpp-httplib -DHTTPLIB_COMPILE=ON -DHTTPLIB_REQUIRE_ZLIB=ON \
    -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF
  [[ -f $stage$final/lib/libhttplib.a ]] && ! grep -q 'inline bool Server::listen' "$stage$final/include/httplib.h" ||
    die "cpp-httplib: the installed httplib.h is not the split header with its library"
  write_pc cpp-httplib "$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")" \
    "HTTP server and client" \
    "Requires: zlib" "Cflags: -I\${includedir} -DCPPHTTPLIB_ZLIB_SUPPORT" "Libs: -L\${libdir} -lhttplib -lws2_32 -lcrypt32"
}

build_re2() {
  # The +dfsg tarball drops the generated Unicode tables; regenerate them the
  # way debian/rules does (REBUILD_TABLES), against the unicode-data package.
  # unicode.py only takes urllib from six, which the standard library has.
  sed -i 's/^from six\.moves import urllib$/import urllib.request/' "$src/re2/unicode.py"
  (
    cd "$src"
    perl re2/make_perl_groups.pl >re2/perl_groups.cc
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
  )
  cmake_build re2 -DRE2_BUILD_TESTING=OFF
  write_pc re2 "${version%%[+~-]*}" "regular expression library" "Cflags: -I\${includedir}" "Libs: -L\${libdir} -lre2"
}

build_curl() {
  # HTTP and HTTPS through Schannel only. The CA bundle must stay unset: the
  # host's /etc/ssl path would be baked in, and Schannel uses the Windows store.
  cmake_build curl \
    -DBUILD_CURL_EXE=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
  # Users of the static library must compile with CURL_STATICLIB or every
  # call turns into a __imp_ reference; the exported target has to say so.
  grep -q 'INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"' "$stage$final/lib/cmake/CURL/CURLTargets.cmake" ||
    die "curl: CURL::libcurl does not carry CURL_STATICLIB"
  # pkg-config users need it just as much; curl's CMake leaves it out of the .pc.
  sed -i 's/^Cflags: .*/& -DCURL_STATICLIB/' "$stage$final/lib/pkgconfig/libcurl.pc"
}

build_libzip() {
  # Its config file leaves ZLIB::ZLIB undefined for static users; find it there.
  sed -i -e 's/^#include(CMakeFindDependencyMacro)/include(CMakeFindDependencyMacro)/' \
         -e 's/^#find_dependency(ZLIB::ZLIB)/find_dependency(ZLIB)/' "$src/libzip-config.cmake.in"
  cmake_build libzip \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_sqlite3() {
  # Debian's source is the full tree, not the amalgamation. Its generators
  # (lemon, mkkeywordhash, the tcl scripts) run on this machine: the sample
  # makefile for Linux builds sqlite3.c with the host's gcc and tclsh, without
  # a configure run, and the result is byte for byte configure's. That one
  # file is then compiled for Windows.
  local b=$work/build/sqlite3
  mkdir -p "$b"
  make -C "$b" -f "$src/Makefile.linux-gcc" TOP="$src" sqlite3.c
  # Threadsafe for the scan's threads; no extension loading (nothing of ours
  # loads one, and a static program has no business with LoadLibrary here);
  # URI file names on, as in Debian's Linux library, so both builds open the
  # same names the same way.
  local cc=("${triple}-gcc-posix")
  command -v ccache >/dev/null && cc=(ccache "${cc[@]}")
  (cd "$b" && "${cc[@]}" -O2 -DNDEBUG -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_USE_URI=1 \
     -c sqlite3.c -o sqlite3.o)
  rm -f "$b/libsqlite3.a"
  "${triple}-ar" rcs "$b/libsqlite3.a" "$b/sqlite3.o"
  install -D -m644 "$b/libsqlite3.a" "$stage$final/lib/libsqlite3.a"
  install -D -m644 "$b/sqlite3.h" "$stage$final/include/sqlite3.h"
  install -D -m644 "$b/sqlite3ext.h" "$stage$final/include/sqlite3ext.h"
  # FindSQLite3 needs only the header and the library; the .pc is for pkg-config users.
  write_pc sqlite3 "$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$b/sqlite3.h")" "SQL database engine" \
    "Cflags: -I\${includedir}" "Libs: -L\${libdir} -lsqlite3"
}

build_libyaml() {
  # Static: its users define YAML_DECLARE_STATIC (cmake/Dependencies.cmake),
  # which keeps the header from marking the API for import from a DLL.
  cmake_build libyaml -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DINSTALL_CMAKE_DIR=lib/cmake/yaml
  [[ -f $stage$final/lib/libyaml.a && -f $stage$final/include/yaml.h ]] ||
    die "libyaml: the static library or its header is missing"
}

build_pugixml() {
  cmake_build pugixml -DPUGIXML_BUILD_TESTS=OFF
  [[ -f $stage$final/lib/libpugixml.a ]] || die "pugixml: the static library is missing"
}

build_googletest() {
  cmake_build googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF
}

write_pc() { # name version description extra-lines...
  local name=$1 version=$2 desc=$3; shift 3
  mkdir -p "$stage$final/lib/pkgconfig"
  {
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\n' "$final"
    printf 'Name: %s\nDescription: %s\nVersion: %s\n' "$name" "$desc" "$version"
    printf '%s\n' "$@"
  } >"$stage$final/lib/pkgconfig/$name.pc"
}

# Downloads and unpacks the newest source of $1 that the mirror really serves
# (an index can list a version whose files are not there); sets src and version.
fetch_source() {
  local pkg=$1 v
  local dir=$work/src/$pkg
  local -a versions
  mapfile -t versions < <(source_versions "$pkg")
  for v in "${versions[@]}"; do
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get source -q --only-source "$pkg=$v") >>"$log" 2>&1; then
      [[ $v == "${versions[0]}" ]] || say "$pkg: ${versions[0]} could not be fetched, using $v"
      built_versions+=("$pkg $v")
      version=$v
      local trees=("$dir"/*/)
      [[ -d ${trees[0]} ]] || die "$pkg: apt-get source left no source tree"
      src=${trees[0]%/}
      return 0
    fi
  done
  die "$pkg: none of the source versions could be fetched (${versions[*]})"
}

# --- main ----------------------------------------------------------------------

check_tools
mkdir -p "$cache_root"
query_source_versions
if [[ -n $(missing_sources) ]]; then
  (
    flock 9
    ensure_source_lists
  ) 9>"$cache_root/.apt.lock"
  query_source_versions
  absent=$(missing_sources)
  [[ -z $absent ]] || die "apt has no source package for: ${absent//$'\n'/ }"
fi

declare -A wanted
for p in "${sources[@]}"; do
  v=$(source_versions "$p")
  wanted[$p]=${v%%$'\n'*}
done
key_input=$(
  printf 'recipe %s\n' "$recipe"
  printf 'toolchain %s\n' "$(sha256sum <"$toolchain" | cut -d' ' -f1)"
  printf 'compiler %s %s\n' "$(pkg_version g++-mingw-w64-x86-64-posix)" "$("${triple}-g++-posix" -dumpfullversion)"
  printf 'crt %s\n' "$(pkg_version mingw-w64-x86-64-dev)"
  printf 'unicode-data %s\n' "$(pkg_version unicode-data)"
  for p in "${sources[@]}"; do printf 'source %s %s\n' "$p" "${wanted[$p]}"; done
)
key=$(sha256sum <<<"$key_input" | cut -c1-16)
final=$cache_root/$key
stamp=.corvane-complete

if [[ -f $final/$stamp ]]; then
  echo "$final"
  exit 0
fi

exec 9>"$cache_root/.lock-$key"
if ! flock -n 9; then
  say "another build of $key is running; waiting for it"
  flock 9
fi
if [[ -f $final/$stamp ]]; then
  echo "$final"
  exit 0
fi

# Leftovers of killed builds of this key: we hold its lock, so none is live.
rm -rf "$cache_root/.tmp-$key".* "$final"

work=$(mktemp -d "$cache_root/.tmp-$key.XXXXXX")
stage=$work/stage
log=$work/logs/setup.log
mkdir -p "$work/logs" "$work/src" "$work/build" "$stage$final"

on_exit() {
  local rc=$?
  # 130 and 143 are Ctrl-C and kill: nobody needs a log dump then.
  if (( rc != 0 && rc != 130 && rc != 143 )) && [[ -s ${log:-} ]]; then
    say "failed; log of the failing step ($log):"
    cat "$log" >&2
  fi
  rm -rf "$work"
  exit "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Nothing here should start Wine; if a configure check ever did, it must not
# create or touch ~/.wine.
export WINEPREFIX=$work/wine-unused WINEDEBUG=-all

cmake_common=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCORVANE_WIN_DEPS="$stage$final"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$final"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF
)
if command -v ccache >/dev/null; then
  # Relative to the throwaway work folder, so a recipe bump still hits.
  export CCACHE_BASEDIR=$work
  cmake_common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

say "building the Windows libraries into $final (key $key, -j$jobs); takes a few minutes"
start=$SECONDS
built_versions=()
build_one() {
  local t0=$SECONDS
  log=$work/logs/$1.log
  fetch_source "$1"
  "build_$1" >>"$log" 2>&1
  say "  $1 $version ($((SECONDS - t0)) s)"
}

# One after another. Building curl beside the others (its configure is ~100
# one-at-a-time compiler checks) measured no faster on the 2-vCPU machines.
for p in "${sources[@]}"; do
  build_one "$p"
done
log=$work/logs/finish.log

# Whatever recorded the staging folder (found packages) must point at the
# final prefix instead.
mapfile -t staged < <(grep -rlIF "$stage" "$stage$final" || true)
for f in "${staged[@]}"; do
  STAGE=$stage perl -pi -e 's/\Q$ENV{STAGE}\E//g' "$f"
done
[[ -z $(find "$stage$final" \( -name '*.dll.a' -o -name '*.dll' \) -print -quit) ]] ||
  die "a shared library slipped into the prefix"

{
  printf '# corvane-library Windows dependencies, built %s in %d s\n' "$(date -u +%FT%TZ)" "$((SECONDS - start))"
  printf '%s\n' "$key_input"
  printf 'built %s\n' "${built_versions[@]}"
} >"$stage$final/corvane-win-deps.txt"
echo "$key" >"$stage$final/$stamp"
mv "$stage$final" "$final"

say "done in $((SECONDS - start)) s"
echo "$final"
