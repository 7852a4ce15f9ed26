#!/usr/bin/env bash
# Runs the keyring test inside the session bus dbus-run-session made, with a
# keyring daemon of its own in a throwaway home, unlocked by a password on
# standard input.
set -euo pipefail
home=$(mktemp -d)
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2> /dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'test' | gnome-keyring-daemon --foreground --unlock --components=secrets > "$home/daemon.log" 2>&1 &
daemon=$!
# The daemon owns org.freedesktop.secrets on the bus once it is ready.
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.1
done
"$1" --gtest_brief=1 --gtest_filter='Keyring.*'
