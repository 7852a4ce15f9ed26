#!/usr/bin/env bash
# A first start without folders offers the welcome sheet, once: the first
# run's snapshot is the 480-wide sheet over the main window and the store
# remembers "welcomeShown"; the second run's is the main window itself.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/config" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
export HOME="$work/home" QUIVANE_DATA_DIR="$work/data" QUIVANE_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen
fail() { echo "welcome test: $*" >&2; exit 1; }
width() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(struct.unpack(">I", d[16:20])[0])' "$1"; }

QUIVANE_SNAPSHOT="$work/first.png" QUIVANE_SNAPSHOT_DELAY=1.5 timeout 60 "$program" || fail "the first run did not end with 0"
[ -s "$work/first.png" ] || fail "no snapshot of the first run"
[ "$(width "$work/first.png")" = 480 ] || fail "the first run showed no welcome sheet ($(width "$work/first.png") wide)"
python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])).get("welcomeShown") is True else 1)' \
  "$work/config/settings.json" || fail "welcomeShown was not stored"

QUIVANE_SNAPSHOT="$work/second.png" QUIVANE_SNAPSHOT_DELAY=1.5 timeout 60 "$program" || fail "the second run did not end with 0"
[ "$(width "$work/second.png")" != 480 ] || fail "the second run showed the welcome sheet again"
echo "welcome test: passed"
