#!/usr/bin/env bash
# Runs a command in a private D-Bus session bus with a gnome-keyring of its
# own, unlocked, in a throw-away home folder: the Secret Service as a desktop
# session offers it, without touching the user's own keyring.
#   scripts/keyring-env.sh COMMAND [ARG...]
set -euo pipefail
command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null || {
  echo "keyring-env: dbus-run-session and gnome-keyring-daemon are needed (scripts/install-deps.sh --test)" >&2
  exit 1
}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" "$home/data" "$home/config" "$home/cache"
chmod 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache"
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- bash -c '
  # --unlock creates the login keyring with this password and unlocks it.
  printf "corvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon may take a moment to own its name on the bus.
  for _ in $(seq 50); do
    busctl --user status org.freedesktop.secrets >/dev/null 2>&1 && break
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"' _ "$@"
