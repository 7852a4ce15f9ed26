#!/usr/bin/env bash
# `quivane capture` against a running program offscreen, with private data,
# configuration and runtime folders and a fresh workspace root W without
# capture.toml: the text goes under "Inbox" in W/todo.org and the answer is
# printed; an unknown key is refused on stderr with status 1; and with no
# program able to answer, the command gives up after about five seconds.
set -euo pipefail
program=$1
work=$(mktemp -d)
running=
trap '[ -n "$running" ] && kill "$running" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/config" "$work/runtime" "$work/W"
chmod 700 "$work/runtime"
export QUIVANE_DATA_DIR="$work/data" QUIVANE_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen
fail() { echo "capture command test: $*" >&2; exit 1; }

QUIVANE_ROOT="$work/W" QUIVANE_SNAPSHOT="$work/shot.png" QUIVANE_SNAPSHOT_DELAY=8 timeout 60 "$program" &
running=$!
for _ in $(seq 100); do [ -S "$work/runtime/quivane/instance" ] && break; sleep 0.1; done
[ -S "$work/runtime/quivane/instance" ] || fail "the running program made no socket"

out=$(timeout 20 "$program" capture "Buy milk" 2> "$work/err") || fail "capture ended with $?: $(cat "$work/err")"
[ "$out" = "Captured to todo.org / Inbox" ] || fail "unexpected answer: $out"
grep -q '^\* Inbox$' "$work/W/todo.org" || fail "todo.org has no Inbox: $(cat "$work/W/todo.org")"
grep -q '^Buy milk$' "$work/W/todo.org" || fail "todo.org lacks the text: $(cat "$work/W/todo.org")"

status=0
timeout 20 "$program" capture --template zz x > "$work/out" 2> "$work/err" || status=$?
[ "$status" -ne 0 ] || fail "an unknown key ended with 0"
[ "$(cat "$work/err")" = 'No capture template "zz"' ] || fail "unexpected error: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "the failure printed on stdout: $(cat "$work/out")"

# A link any program or web page can open files nothing unseen: it opens the
# capture window on its text instead.
out=$(timeout 20 "$program" 'quivane://capture?text=From%20a%20page' 2> "$work/err") || fail "the link ended with $?: $(cat "$work/err")"
[ -z "$out" ] || fail "the link printed: $out"
sleep 2
! grep -q 'From a page' "$work/W/todo.org" || fail "the link filed its text: $(cat "$work/W/todo.org")"

# A capture longer than the program reads is answered, not taken for a missing
# program (which would start a second one on the same folders).
status=0
timeout 20 "$program" capture "$(head -c 70000 /dev/zero | tr '\0' x)" > "$work/out" 2> "$work/err" || status=$?
[ "$status" -ne 0 ] || fail "a 70 KB capture ended with 0"
[ "$(cat "$work/err")" = "The capture is longer than 64 KB" ] || fail "unexpected error: $(cat "$work/err")"

kill "$running"; wait "$running" 2>/dev/null || true; running=

# No program answers and the one started cannot come up (no display).
start=$(date +%s)
status=0
env -u DISPLAY QT_QPA_PLATFORM=xcb timeout 30 "$program" capture "lost" > "$work/out" 2> "$work/err" || status=$?
took=$(( $(date +%s) - start ))
[ "$status" -ne 0 ] || fail "capture without a program ended with 0"
grep -qx "quivane isn't ready" "$work/err" || fail "unexpected error: $(cat "$work/err")"
[ "$took" -ge 4 ] && [ "$took" -le 15 ] || fail "gave up after $took s"
