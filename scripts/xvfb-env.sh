#!/usr/bin/env bash
# An X display on a virtual server (Xvfb), for the Windows tests that need real
# top-level windows: Wine makes none without one.
#
#   scripts/xvfb-env.sh CMD...          CMD runs with DISPLAY set
#   scripts/xvfb-env.sh --share CMD...  CMD runs with CORVANE_XVFB_DISPLAY set
#                                       and DISPLAY left as it was
#   source scripts/xvfb-env.sh          only defines corvane_xvfb_start and
#                                       corvane_xvfb_stop (scripts/wine-env.sh)
#
# A display named by CORVANE_XVFB_DISPLAY is used as it is; otherwise a
# private server is started (Xvfb -displayfd picks a free display number, so
# parallel runs never collide) and stopped when CMD ends. scripts/wine-env.sh
# starts one per Wine session and exports it as CORVANE_XVFB_DISPLAY, so test
# programs run through this script inside it share that server. The
# desktop's own DISPLAY is never used: no test window lands on a screen.

corvane_xvfb_say() { printf 'xvfb-env: %s\n' "$*" >&2; }

# Starts a server; sets CORVANE_XVFB_DISPLAY (exported), CORVANE_XVFB_PID and
# CORVANE_XVFB_DIR. Fails when Xvfb is missing or does not come up.
corvane_xvfb_start() {
  command -v Xvfb >/dev/null || { corvane_xvfb_say "error: Xvfb not found; run scripts/install-deps.sh --test"; return 1; }
  CORVANE_XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/corvane-xvfb.XXXXXX") || return 1
  # The server writes its display number to fd 3 once it accepts clients. It
  # goes with its parent shell even when that is killed outright (a ctest
  # time-out), where setpriv can tie it to its parent.
  local pdeath=()
  setpriv --help 2>/dev/null | grep -q -- --pdeathsig && pdeath=(setpriv --pdeathsig TERM --)
  "${pdeath[@]}" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$CORVANE_XVFB_DIR/display" >"$CORVANE_XVFB_DIR/log" 2>&1 </dev/null &
  CORVANE_XVFB_PID=$!
  local _ number
  for _ in $(seq 200); do
    [[ -s $CORVANE_XVFB_DIR/display ]] && break
    kill -0 "$CORVANE_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  number=$(head -n1 "$CORVANE_XVFB_DIR/display" 2>/dev/null || true)
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    corvane_xvfb_say "error: Xvfb did not start:"
    cat "$CORVANE_XVFB_DIR/log" >&2
    corvane_xvfb_stop
    return 1
  fi
  export CORVANE_XVFB_DISPLAY=:$number
}

corvane_xvfb_stop() {
  if [[ -n ${CORVANE_XVFB_PID:-} ]]; then
    kill "$CORVANE_XVFB_PID" 2>/dev/null || true
    wait "$CORVANE_XVFB_PID" 2>/dev/null || true
  fi
  [[ -n ${CORVANE_XVFB_DIR:-} ]] && rm -rf "$CORVANE_XVFB_DIR"
  unset CORVANE_XVFB_PID CORVANE_XVFB_DIR CORVANE_XVFB_DISPLAY
  return 0
}

if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
  return 0
fi

set -euo pipefail
share=0
if [[ ${1:-} == --share ]]; then
  share=1
  shift
fi
if (( $# == 0 )); then
  echo "usage: $0 [--share] COMMAND [ARG...]   (or: source $0)" >&2
  exit 2
fi

if [[ -z ${CORVANE_XVFB_DISPLAY:-} ]]; then
  trap corvane_xvfb_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  corvane_xvfb_start
fi

rc=0
if (( share )); then
  "$@" || rc=$?
else
  DISPLAY=$CORVANE_XVFB_DISPLAY "$@" || rc=$?
fi
exit "$rc"
