#!/usr/bin/env bash
# Gives a command an X display of its own on a virtual server (Xvfb), for the
# Windows tests that need real top-level windows: Wine makes none without one.
#
#   scripts/xvfb-env.sh CMD...          CMD runs with DISPLAY set
#   scripts/xvfb-env.sh --share CMD...  CMD runs with CORVANE_XVFB_DISPLAY set
#                                       and DISPLAY left as it was
#
# A display named by CORVANE_XVFB_DISPLAY is used as it is; otherwise a
# private server is started (Xvfb -displayfd picks a free display number, so
# parallel runs never collide) and stopped when CMD ends. --share is for a
# whole test run (scripts/test.sh): one server for every test program that
# asks for a display through this script, while the other tests keep running
# without one, as before. The desktop's own DISPLAY is never used, so no test
# window shows up on a developer's screen.
set -euo pipefail

share=0
if [[ ${1:-} == --share ]]; then
  share=1
  shift
fi
if (( $# == 0 )); then
  echo "usage: $0 [--share] COMMAND [ARG...]" >&2
  exit 2
fi

say() { printf 'xvfb-env: %s\n' "$*" >&2; }

server_pid=
server_dir=
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [[ -n $server_dir ]] && rm -rf "$server_dir"
  return 0
}

display=${CORVANE_XVFB_DISPLAY:-}
if [[ -z $display ]]; then
  command -v Xvfb >/dev/null || { say "error: Xvfb not found; run scripts/install-deps.sh --test"; exit 1; }
  server_dir=$(mktemp -d "${TMPDIR:-/tmp}/corvane-xvfb.XXXXXX")
  trap stop_server EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # The server writes its display number to fd 3 once it accepts clients. It
  # goes with this script even when the script is killed outright (a ctest
  # time-out), where setpriv can tie it to its parent.
  pdeath=()
  setpriv --help 2>/dev/null | grep -q -- --pdeathsig && pdeath=(setpriv --pdeathsig TERM --)
  "${pdeath[@]}" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$server_dir/display" >"$server_dir/log" 2>&1 </dev/null &
  server_pid=$!
  for _ in $(seq 200); do
    [[ -s $server_dir/display ]] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      say "error: Xvfb did not start:"
      cat "$server_dir/log" >&2
      exit 1
    fi
    sleep 0.05
  done
  number=$(head -n1 "$server_dir/display" 2>/dev/null || true)
  [[ $number =~ ^[0-9]+$ ]] || { say "error: Xvfb gave no display number"; cat "$server_dir/log" >&2; exit 1; }
  display=:$number
fi

rc=0
if (( share )); then
  CORVANE_XVFB_DISPLAY=$display "$@" || rc=$?
else
  DISPLAY=$display "$@" || rc=$?
fi
exit "$rc"
