#!/usr/bin/env bash
# What a start takes from outside the program: a config.toml written before
# the first start reaches the files it opens; QUIVANE_WINDOW=editor opens an
# editor window, which the snapshot then shows.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime" "$work/home" "$work/notes"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
fail() { echo "start-up test: $*" >&2; exit 1; }
fresh() { rm -rf "$work/data" "$work/config"; mkdir -p "$work/data" "$work/config"; }
export QUIVANE_DATA_DIR="$work/data" QUIVANE_CONFIG_DIR="$work/config"
size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }

# Keywords of config.toml, there before the first start: the second cycle
# of a plain heading gives the second keyword.
fresh
printf 'org-todo-keywords = "TODO NEXT | DONE"\n' > "$work/config/config.toml"
printf '* Plain heading\n' > "$work/notes/plain.org"
QUIVANE_ROOT="$work/notes" QUIVANE_OPEN="$work/notes/plain.org" QUIVANE_COMMAND="org.todo.cycle,org.todo.cycle" \
QUIVANE_SNAPSHOT="$work/keywords.png" QUIVANE_SNAPSHOT_DELAY=2 timeout 60 "$program" || fail "the keywords run did not end with 0"
grep -q '^org-todo-keywords = "TODO NEXT | DONE"' "$work/config/config.toml" || fail "config.toml lost its keywords"
[ "$(cat "$work/notes/plain.org")" = "* NEXT Plain heading" ] || fail "two cycles gave: $(cat "$work/notes/plain.org")"

# The editor window, 900 by 700, is what the snapshot shows.
QUIVANE_WINDOW=editor QUIVANE_SNAPSHOT="$work/editor.png" QUIVANE_SNAPSHOT_DELAY=1.5 timeout 60 "$program" ||
  fail "the editor window run did not end with 0"
# The offscreen screen is 800 wide, so the window is narrowed to fit it; its
# height tells it from the main window (860, cut to the screen's 800).
shot=$(size "$work/editor.png")
[ "${shot#*x}" = 700 ] && [ "${shot%x*}" -le 900 ] || fail "the snapshot is not the editor window ($shot)"

echo "start-up test: passed"
