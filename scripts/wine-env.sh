#!/usr/bin/env bash
# Gives Windows executables a private, throwaway Wine prefix and a warm
# wineserver. Either run a command in it:
#
#   scripts/wine-env.sh ctest --test-dir build-win --output-on-failure
#
# or source it to set up the calling shell; the prefix goes away when that
# shell exits, or earlier with corvane_wine_stop:
#
#   source scripts/wine-env.sh
#
# The first use on a machine builds a template prefix with wineboot (~13 s,
# ~700 MB) at ${CORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/corvane-library}/wine-template.
# Every run then hard-links a copy of it (a small fraction of a second); the
# registry and .ini files are real copies, because Wine rewrites them in place
# and the template must never see a run's writes. ~/.wine is never used.

corvane_wine_say() { printf 'wine-env: %s\n' "$*" >&2; }

corvane_wine_find() {
  local d
  CORVANE_WINE64=$(command -v wine64 2>/dev/null || true)
  if [[ -z $CORVANE_WINE64 ]]; then
    # Debian keeps the real loader off PATH behind its /usr/bin/wine wrapper.
    for d in /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin; do
      [[ -x $d/wine64 ]] && { CORVANE_WINE64=$d/wine64; break; }
    done
  fi
  [[ -n $CORVANE_WINE64 ]] || { corvane_wine_say "error: wine64 not found; run scripts/install-deps.sh --test"; return 1; }
  d=$(dirname "$(readlink -f "$CORVANE_WINE64")")
  if [[ -x $d/wineserver ]]; then
    CORVANE_WINESERVER=$d/wineserver
  else
    CORVANE_WINESERVER=$(command -v wineserver 2>/dev/null) ||
      { corvane_wine_say "error: wineserver not found"; return 1; }
  fi
}

# Removes the server socket folder Wine made for prefix $1. Debian's Wine names
# it in the prefix's "wineserver" file, relative to TMPDIR; upstream Wine
# keeps it under /tmp/.wine-UID. Both end in server-<dev>-<inode> of the prefix.
corvane_wine_forget_server() {
  local prefix=$1 tmpbase=$2 dev ino server
  read -r dev ino < <(stat -c '%d %i' "$prefix") || return 0
  server=$(printf 'server-%x-%x' "$dev" "$ino")
  if [[ -f $prefix/wineserver ]]; then
    local name
    name=$(<"$prefix/wineserver")
    if [[ $name == wine-* && $name != */* ]]; then
      rm -rf "${tmpbase:?}/$name/$server"
      rmdir "$tmpbase/$name" 2>/dev/null || true
    fi
  fi
  rm -rf "/tmp/.wine-$(id -u)/$server"
}

corvane_wine_make_template() { # target, version stamp
  local target=$1 want=$2 tmp log
  tmp=$(mktemp -d "$(dirname "$target")/.wine-template.XXXXXX") || return 1
  log=$tmp.log
  corvane_wine_say "making the Wine template prefix (once per machine, ~15 s)"
  # No display (no "updating the configuration" window), Mono and Gecko
  # disabled so wineboot does not stop to offer installing them, and no
  # menu builder writing launchers and MIME types into ~/.local.
  if ! env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$tmp" WINEARCH=win64 WINEDEBUG=-all \
         WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
         "$CORVANE_WINE64" wineboot --init >"$log" 2>&1 ||
     ! WINEPREFIX="$tmp" "$CORVANE_WINESERVER" -w >>"$log" 2>&1 ||
     [[ ! -f $tmp/system.reg ]]; then
    corvane_wine_say "error: wineboot failed:"
    cat "$log" >&2
    WINEPREFIX="$tmp" "$CORVANE_WINESERVER" -k 2>/dev/null || true
    corvane_wine_forget_server "$tmp" "${TMPDIR:-/tmp}"
    rm -rf "$tmp" "$log"
    return 1
  fi
  corvane_wine_forget_server "$tmp" "${TMPDIR:-/tmp}"
  # Each clone must make its own server folder rather than share this one.
  rm -f "$tmp/wineserver"
  # Desktop, Documents and the like are links to $HOME; tests must not write
  # there, so they become plain folders inside the prefix.
  local link
  while IFS= read -r -d '' link; do
    rm -f "$link" && mkdir "$link"
  done < <(find "$tmp/drive_c/users" -mindepth 2 -maxdepth 2 -type l -print0)
  printf '%s\n' "$want" >"$tmp/.corvane-template"
  rm -f "$log"
  if [[ -e $target ]]; then
    local old
    old=$(mktemp -d "$(dirname "$target")/.wine-template-old.XXXXXX")
    mv "$target" "$old/" && rm -rf "$old"
  fi
  mv "$tmp" "$target"
}

corvane_wine_start() {
  if [[ -n ${CORVANE_WINE_CLONE:-} ]]; then
    corvane_wine_say "error: a private prefix is already active ($CORVANE_WINE_CLONE)"
    return 1
  fi
  corvane_wine_find || return 1

  local base=${CORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-library}
  local template=$base/wine-template runs=$base/wine-run want fd
  want=$("$CORVANE_WINE64" --version 2>/dev/null) || want=unknown
  mkdir -p "$runs" || return 1

  corvane_wine_reap "$runs"

  # Shared lock while cloning, exclusive while (re)building: a clone never
  # sees a half-made or half-replaced template.
  exec {fd}>"$base/wine-template.lock"
  flock -s "$fd"
  if [[ $(cat "$template/.corvane-template" 2>/dev/null) != "$want" ]]; then
    flock -x "$fd"
    if [[ $(cat "$template/.corvane-template" 2>/dev/null) != "$want" ]]; then
      corvane_wine_make_template "$template" "$want" || { exec {fd}>&-; return 1; }
    fi
    flock -s "$fd"
  fi

  local clone
  clone=$(mktemp -d "$runs/prefix.XXXXXX") || { exec {fd}>&-; return 1; }
  printf '%s %s\n' "$$" "$HOSTNAME" >"$clone/.corvane-owner"
  if ! cp -al "$template/." "$clone/" 2>/dev/null; then
    # A cache on a filesystem without hard links: slow, but still private.
    cp -a "$template/." "$clone/" || { exec {fd}>&-; rm -rf "$clone"; return 1; }
  fi
  local f
  while IFS= read -r -d '' f; do
    cp --remove-destination -p "$template/${f#"$clone"/}" "$f" || { exec {fd}>&-; rm -rf "$clone"; return 1; }
  done < <(find "$clone" -type f \( -name '*.reg' -o -iname '*.ini' \) -print0)
  exec {fd}>&-

  CORVANE_WINE_CLONE=$clone
  CORVANE_WINE_TMPBASE=${TMPDIR:-/tmp}
  CORVANE_WINE_SAVED_PREFIX=${WINEPREFIX-__unset__}
  export WINEPREFIX=$clone
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=};winemenubuilder.exe=d"
  export WINESERVER=$CORVANE_WINESERVER
  # A drive letter of the run's own, mapped to an empty folder, for tests that
  # need a whole drive (its root folders) to themselves.
  mkdir -p "$clone/drive-t" && ln -sfn ../drive-t "$clone/dosdevices/t:" && export CORVANE_WINE_TEST_DRIVE='T:\'
  if ! command -v wine64 >/dev/null 2>&1; then
    PATH="$(dirname "$CORVANE_WINE64"):$PATH"
    export PATH
  fi
  # Persistent, so each test process does not pay the server start-up.
  # Its output is not the command's: keep it off pipes the caller may read.
  "$CORVANE_WINESERVER" -p </dev/null >/dev/null 2>&1 || {
    corvane_wine_say "error: wineserver did not start"
    corvane_wine_stop
    return 1
  }
  # The desktop process (explorer.exe /desktop) is otherwise started by the
  # first process that needs the desktop (the launcher's taskbar task does)
  # and inherits that process's Unix stderr: without a display it then stays
  # for the whole session and keeps ctest waiting for the test's output to
  # end, and a desktop without a display gives no later process a window,
  # whatever its DISPLAY. So the session's desktop is started here, with its
  # output going nowhere, on a virtual display of the session's own
  # (scripts/xvfb-env.sh; one given as CORVANE_XVFB_DISPLAY is used instead).
  # Only the desktop and the programs that ask for a display through
  # xvfb-env.sh use it; every other test runs without DISPLAY as before.
  # Without Xvfb the desktop is started without a display: windowless tests
  # still run, window tests then fail. start.exe waits for the desktop
  # process, hence the background; the warm-up below gives it the time to
  # take the desktop.
  CORVANE_WINE_OWN_XVFB=0
  if [[ -z ${CORVANE_XVFB_DISPLAY:-} ]] && command -v Xvfb >/dev/null 2>&1; then
    # shellcheck source=xvfb-env.sh
    source "$(dirname "${BASH_SOURCE[0]}")/xvfb-env.sh" && corvane_xvfb_start && CORVANE_WINE_OWN_XVFB=1
  fi
  if [[ -n ${CORVANE_XVFB_DISPLAY:-} ]]; then
    (env -u WAYLAND_DISPLAY DISPLAY="$CORVANE_XVFB_DISPLAY" "$CORVANE_WINE64" explorer.exe /desktop \
       </dev/null >/dev/null 2>&1 &)
  else
    (env -u DISPLAY -u WAYLAND_DISPLAY "$CORVANE_WINE64" explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
  fi
  # The first Windows process of a session starts Wine's services (3-4 s,
  # more on a busy machine). Pay that here rather than inside the first test,
  # where it trips timeouts such as gtest_discover_tests' 5 s.
  "$CORVANE_WINE64" cmd.exe /c exit </dev/null >/dev/null 2>&1 || {
    corvane_wine_say "error: Wine cannot start a Windows process in $clone"
    corvane_wine_stop
    return 1
  }
}

corvane_wine_stop() {
  local clone=${CORVANE_WINE_CLONE:-}
  [[ -n $clone ]] || return 0
  WINEPREFIX=$clone "$CORVANE_WINESERVER" -k 2>/dev/null || true
  WINEPREFIX=$clone "$CORVANE_WINESERVER" -w 2>/dev/null || true
  corvane_wine_forget_server "$clone" "$CORVANE_WINE_TMPBASE"
  rm -rf "$clone"
  if [[ ${CORVANE_WINE_OWN_XVFB:-0} == 1 ]]; then
    corvane_xvfb_stop
    CORVANE_WINE_OWN_XVFB=0
  fi
  if [[ $CORVANE_WINE_SAVED_PREFIX == __unset__ ]]; then
    unset WINEPREFIX
  else
    export WINEPREFIX=$CORVANE_WINE_SAVED_PREFIX
  fi
  unset CORVANE_WINE_CLONE
  return 0
}

# A killed owner can linger as a zombie where nothing reaps orphans.
corvane_wine_alive() {
  local stat
  kill -0 "$1" 2>/dev/null || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# Prefixes left by runs that were killed outright (SIGKILL, lost machine):
# stop their wineserver and delete them.
corvane_wine_reap() {
  local d pid host
  for d in "$1"/prefix.*; do
    [[ -f $d/.corvane-owner ]] || continue
    read -r pid host <"$d/.corvane-owner" || continue
    [[ $host == "$HOSTNAME" ]] || continue
    corvane_wine_alive "$pid" && continue
    WINEPREFIX=$d "$CORVANE_WINESERVER" -k 2>/dev/null || true
    corvane_wine_forget_server "$d" "${TMPDIR:-/tmp}"
    rm -rf "$d"
  done
}

if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
  # Sourced: keep whatever EXIT trap the caller had and run it after ours.
  corvane_wine_start || return 1
  _corvane_wine_prev_exit=$(trap -p EXIT)
  if [[ -n $_corvane_wine_prev_exit ]]; then
    _corvane_wine_prev_exit=${_corvane_wine_prev_exit#trap -- }
    eval "_corvane_wine_prev_exit=${_corvane_wine_prev_exit% EXIT}"
  fi
  trap 'corvane_wine_stop; eval "$_corvane_wine_prev_exit"' EXIT
  return 0
fi

set -euo pipefail
if (( $# == 0 )); then
  echo "usage: $0 COMMAND [ARG...]   (or: source $0)" >&2
  exit 2
fi
corvane_wine_start
trap corvane_wine_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
rc=0
"$@" || rc=$?
exit "$rc"
