#!/usr/bin/env bash
# A workspace root whose folder was moved: the program starts offscreen with
# roots.json naming the old place, "app.folder.locate" runs with the new
# place answered for the folder dialog, and afterwards roots.json names the
# new place and the index holds the files found there.
set -euo pipefail
program=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$sample" "$work/notes"
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export QUIVANE_DATA_DIR="$work/data" QUIVANE_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen
fail() { echo "locate folder test: $*" >&2; exit 1; }

bookmark=$(printf '%s' "$work/notes" | base64 -w0)
printf '[{"bookmark":"%s","path":"%s"}]' "$bookmark" "$work/notes" > "$work/data/roots.json"
mv "$work/notes" "$work/moved"

QUIVANE_COMMAND="app.folder.locate" QUIVANE_ANSWERS="$work/moved" \
QUIVANE_SNAPSHOT="$work/shot.png" QUIVANE_SNAPSHOT_DELAY=6 \
  timeout 60 "$program" 2> "$work/err.txt" || fail "the run did not end with 0: $(cat "$work/err.txt")"
moved=$(printf '%s' "$work/moved" | base64 -w0)
grep -qF "[{\"bookmark\":\"$moved\",\"path\":\"$work/moved\"}]" "$work/data/roots.json" ||
  fail "roots.json does not name the new place: $(cat "$work/data/roots.json")"
indexed=$(python3 - "$work/data/index.sqlite" "$work/moved/" <<'PY'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("select path from files").fetchall()
print(sum(1 for (path,) in rows if path.startswith(sys.argv[2]) and path.endswith(".org")))
PY
)
[ "$indexed" -gt 0 ] || fail "no file of the new place is indexed"
echo "locate folder test: passed ($indexed files)"
