#!/usr/bin/env bash
# The Debian package, built, checked and used the way a person would:
#   tests/package/run.sh [BIN]     BIN: the built Linux programs (default build/linux/bin)
# 1. builds the .deb twice from BIN: both have the same digest;
# 2. desktop-file-validate, appstreamcli validate and lintian (no error) on it;
# 3. installs a test build of it (the same package with a page whose app.json
#    points the update service at a local fake offering a newer version) with
#    apt-get, which resolves its dependencies;
# 4. starts corvane-library as an ordinary user (a throwaway one when run as
#    root) on a private Xvfb display: the app window carries the desktop
#    entry's StartupWMClass, the page and the API answer, and the update check
#    reports the newer version for the package manager to install without
#    fetching anything beyond the manifest;
# 5. removes and purges the package: nothing of it is left.
# Calls sudo itself when not root. Leaves the machine as it found it. Ends
# with "package: N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$root/build/linux/bin}" && pwd)
SUDO=""
((EUID != 0)) && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
id=com.corvanedevelopment.CorvaneLibrary
package=corvane-library

passed=0
failed=0
check() {  # what, command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
finish() {
  echo "(${SECONDS} s)"
  echo "package: ${passed} passed, ${failed} failed"
  ((failed == 0))
  exit
}
# Runs the command every half second until it succeeds or the tries run out.
retry() {  # tries, command...
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qE 'installed|config-files|unpacked'; }

if installed; then
  echo "FAILED: $package is already installed on this machine; the test would replace it"
  failed=1
  finish
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-package.XXXXXX")
chmod 0755 "$work"
source "$root/scripts/xvfb-env.sh"
made_user=""
pids=()
cleanup() {
  set +e
  local p
  for p in "${pids[@]}" $(browser_pids); do kill "$p" 2>/dev/null; done
  # userdel refuses a user whose processes have not ended yet.
  [[ -n $made_user ]] && retry 20 bash -c '! pgrep -u "$1" >/dev/null' _ "$made_user"
  installed && $SUDO apt-get purge -y -qq "$package" >/dev/null 2>&1
  [[ -n $made_user ]] && $SUDO userdel "$made_user" 2>/dev/null
  corvane_xvfb_stop
  $SUDO rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The processes of the browser that the launcher started (their profile lies
# in this test's folder), and any launcher of the package: it was not
# installed before this test, so one running now is a launcher that this test
# started, or that an updater started again.
browser_pids() {
  local p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == /usr/lib/corvane-library/CorvaneLibrary ]] && echo "${p#/proc/}"
  done
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/cmdline" | grep -qxF -- "--user-data-dir=$work/data/CorvaneLibrary/BrowserProfile" &&
      echo "${p#/proc/}"
  done
  return 0
}

echo "== Building the package"
version=$(sed -nE 's/^project\(CorvaneLibrary VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
deb="$work/a/${package}_${version}_amd64.deb"
"$root/scripts/package.sh" --only deb --from "$bin" --out "$work/a" >/dev/null
"$root/scripts/package.sh" --only deb --from "$bin" --out "$work/b" >/dev/null
check "a package built twice has the same digest" cmp -s "$deb" "$work/b/${deb##*/}"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$unpacked/usr/share/applications/$id.desktop"
check "appstreamcli validate accepts the metadata" \
  appstreamcli validate --no-net "$unpacked/usr/share/metainfo/$id.metainfo.xml"
check "the metadata names this version's release" \
  grep -q "<release version=\"$version\"" "$unpacked/usr/share/metainfo/$id.metainfo.xml"
png_sizes() {  # the width and height of each PNG, from its header
  python3 -c '
import struct, sys
for name in sys.argv[1:]:
    with open(name, "rb") as f:
        head = f.read(24)
    print(*struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else "not-png")' "$@"
}
icons() {
  local s
  for s in 48 64 128 256 512; do
    [[ $(png_sizes "$unpacked/usr/share/icons/hicolor/${s}x${s}/apps/$id.png") == "$s $s" ]] || return 1
  done
  grep -q '<svg' "$unpacked/usr/share/icons/hicolor/scalable/apps/$id.svg"
}
check "the icon comes in every hicolor size and as a drawing" icons
lintian_log="$work/lintian.log"
check "lintian finds no error" bash -c 'lintian --fail-on error "$1" >"$2" 2>&1' _ "$deb" "$lintian_log"
grep -E '^[EW]: ' "$lintian_log" || true

echo "== Installing a test build ($SECONDS s) with apt-get"
log="$work/fake-requests.log"
: >"$log"
timeout 600 python3 "$root/tests/package/fake_update_service.py" "$log" 9.9.9 >"$work/fake-port" &
pids+=($!)
retry 40 test -s "$work/fake-port" || { echo "FAILED: the fake update service did not start"; failed=$((failed + 1)); finish; }
fake="http://127.0.0.1:$(head -n1 "$work/fake-port")"
# The shipped page with an app.json that points every outside service at this
# machine and the update manifest at the fake, every automatic switch on.
cp -r "$root/resources" "$work/resources"
python3 - "$work/resources/config/app.json" "$fake" <<'EOF'
import json, sys
path, fake = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    app = json.load(f)
nowhere = "http://127.0.0.1:9"
app.update(update_manifest_url=fake + "/latest-linux.json", api_base_url=nowhere, remote_sync_enabled=False,
           auto_check_updates=True, auto_download_updates=True, auto_install_updates=True)
for key in ("steam_store", "steam_shared_cdn", "steam_legacy_cdn", "epic_store", "epic_offer_cdn", "ea_site",
            "ea_media", "news_site_es", "news_site_br", "wikipedia", "wikidata"):
    app["service_" + key] = nowhere
with open(path, "w", encoding="utf-8") as f:
    json.dump(app, f, indent=2)
EOF
"$root/scripts/package.sh" --only deb --from "$bin" --with-resources "$work/resources" --out "$work/test" >/dev/null
(cd "$work/test" && $SUDO apt-get install -y -qq "./${deb##*/}" >"$work/apt.log" 2>&1) || cat "$work/apt.log"
check "apt-get installs the package" installed
check "corvane-library is a command" test -x /usr/bin/corvane-library
check "the package-managed marker lies beside the launcher" test -f /usr/lib/corvane-library/package-managed

echo "== Starting corvane-library as an ordinary user ($SECONDS s)"
mkdir -p "$work/home" "$work/data" "$work/tmp"
run_as=()
if ((EUID == 0)); then
  made_user="cvpkg$$"
  useradd --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$made_user"
  chown "$made_user:" "$work/home" "$work/data" "$work/tmp"
  run_as=(setpriv --reuid="$made_user" --regid="$made_user" --init-groups --)
fi
corvane_xvfb_start
"${run_as[@]}" env -i HOME="$work/home" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$CORVANE_XVFB_DISPLAY" \
  LOCALAPPDATA="$work/data" TMPDIR="$work/tmp" corvane-library >"$work/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")

# The app window: the top-level window titled as the page is.
app_window() {
  DISPLAY=$CORVANE_XVFB_DISPLAY xwininfo -root -tree | awk '/^ +0x[0-9a-f]+ "Corvane Library": / { print $1; exit }'
}
has_app_window() { [[ -n $(app_window) ]]; }
check "the app window opens with the page" retry 120 has_app_window
window=$(app_window)
window=${window:-0}
want_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$id.desktop")
window_class=$(DISPLAY=$CORVANE_XVFB_DISPLAY xprop -id "$window" WM_CLASS 2>/dev/null | sed -nE 's/.*, "(.*)"$/\1/p')
check "its window class ($window_class) is the desktop entry's StartupWMClass ($want_class)" \
  test -n "$want_class" -a "$window_class" == "$want_class"

address=""
page_address() {
  local p
  for p in $(browser_pids); do
    address=$(tr '\0' '\n' <"/proc/$p/cmdline" | sed -n 's/^--app=//p')
    [[ -n $address ]] && return 0
  done
  return 1
}
retry 20 page_address || true
base=${address%%/?token=*}
token=${address##*token=}
check "the page answers" bash -c 'curl -fsS "$1/" | grep -q "<title>"' _ "$base"
check "the API answers with the package's version" bash -c \
  'curl -fsS -H "X-Corvane-Token: $2" "$1/api/bootstrap" | grep -q "\"version\":\"$3\""' _ "$base" "$token" "$version"
reported() {
  curl -fsS -H "X-Corvane-Token: $token" "$base/api/status" >"$work/status.json" &&
    grep -q '"available":true' "$work/status.json" && grep -q '"package_managed":true' "$work/status.json" &&
    grep -q '"version":"9.9.9"' "$work/status.json"
}
check "the update check reports 9.9.9 for the package manager to install" retry 60 reported
code=$(curl -sS -o "$work/install.json" -w '%{http_code}' -X POST -H "X-Corvane-Token: $token" \
  -H 'Content-Type: application/json' "$base/api/update/install" || true)
check "asking to install it is refused in the package manager's words" \
  bash -c '[[ $1 == 409 ]] && grep -q "package manager" "$2"' _ "$code" "$work/install.json"
# The automatic installation would have begun 1.5 s after the check.
sleep 3
check "the manifest was fetched" grep -qx /latest-linux.json "$log"
check "nothing was fetched beyond the manifest" bash -c '! grep -vx /latest-linux.json "$1"' _ "$log"
check "no update was prepared" test ! -e "$work/tmp/CorvaneLibraryUpdate"
check "the launcher is still running" kill -0 "$launcher"
((failed == 0)) || { echo "-- launcher's output:"; cat "$work/launcher.log"; }

for p in "$launcher" $(browser_pids); do kill "$p" 2>/dev/null || true; done
retry 20 bash -c '! kill -0 "$1" 2>/dev/null' _ "$launcher" || true

echo "== Removing the package ($SECONDS s)"
dpkg-query -L "$package" >"$work/files"
$SUDO apt-get remove -y -qq "$package" >/dev/null 2>&1 || true
$SUDO apt-get purge -y -qq "$package" >/dev/null 2>&1 || true
check "remove and purge leave no record of the package" bash -c '! dpkg-query -W "$1" >/dev/null 2>&1 ||
  [[ -z $(dpkg-query -W -f="\${Status}" "$1" | grep -E "installed|config-files|unpacked") ]]' _ "$package"
# A folder that another package also owns stays, and rightly so.
leftovers() {
  local path
  while IFS= read -r path; do
    [[ $path != /. ]] || continue
    [[ -e $path || -L $path ]] || continue
    [[ -d $path && ! -L $path ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    echo "left: $path"
  done <"$work/files"
  find /usr /etc /opt /var/lib/dpkg/info \( -iname '*corvane-library*' -o -iname '*corvanelibrary*' \) \
    -printf 'left: %p\n' 2>/dev/null
}
check "nothing of the package is left outside the user's data folder" bash -c '[[ -z $1 ]] || { echo "$1"; false; }' _ \
  "$(leftovers)"
check "the user's data folder stays" test -d "$work/data/CorvaneLibrary"
finish
