#!/usr/bin/env bash
# Clocks in from the program's command id on a copy of the sample workspace,
# then checks that the next run starts with that clock running: it clocks
# out the line the first run opened.
set -euo pipefail
program=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$sample" "$work/workspace"
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export QUIVANE_DATA_DIR="$work/data" QUIVANE_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen
fail() { echo "clock test: $*" >&2; exit 1; }
file="$work/workspace/project.org"

QUIVANE_ROOT="$work/workspace" QUIVANE_OPEN="$file" QUIVANE_COMMAND="org.heading.next,app.clock.in" \
QUIVANE_SNAPSHOT="$work/first.png" QUIVANE_SNAPSHOT_DELAY=1.5 \
  timeout 60 "$program" > "$work/first.log" 2>&1 || fail "the first run did not end with 0"
grep -q 'Clock starts at \[' "$work/first.log" || fail "no clock-in message: $(cat "$work/first.log")"
grep -qE '^CLOCK: \[[0-9]{4}-[0-9]{2}-[0-9]{2} [A-Za-z]+ [0-9]{2}:[0-9]{2}\]$' "$file" || fail "no open CLOCK line"
grep -q '"running"' "$work/data/clock.json" || fail "clock.json holds no running clock"

QUIVANE_COMMAND="app.clock.out" QUIVANE_SNAPSHOT="$work/second.png" QUIVANE_SNAPSHOT_DELAY=1.5 \
  timeout 60 "$program" > "$work/second.log" 2>&1 || fail "the second run did not end with 0"
grep -q 'Clock stopped after ' "$work/second.log" || fail "the second run had no running clock: $(cat "$work/second.log")"
grep -qE '^CLOCK: \[[^]]*\]--\[[^]]*\] => ' "$file" || fail "the CLOCK line was not closed"
if grep -q '"running"' "$work/data/clock.json"; then fail "clock.json still holds a running clock"; fi
echo "clock test: passed"
