#!/usr/bin/env bash
# Runs the quivane program offscreen on a copy of the sample workspace with
# private data, configuration and runtime folders: a first run opens inbox.org,
# moves to the first heading, cycles its TODO keyword, writes a snapshot and
# quits; the file on disk holds the change and the snapshot is not blank. A
# second run restores the buffer; a third takes a file from a second
# invocation. An index that cannot be opened gives its message.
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
fail() { echo "program test: $*" >&2; exit 1; }

QUIVANE_ROOT="$work/workspace" QUIVANE_OPEN="$work/workspace/inbox.org" \
QUIVANE_COMMAND="org.heading.next,org.todo.cycle" QUIVANE_SNAPSHOT="$work/first.png" QUIVANE_SNAPSHOT_DELAY=1.5 \
  timeout 60 "$program" || fail "the first run did not end with 0"
grep -q '^\* NEXT Renew the library card' "$work/workspace/inbox.org" || fail "inbox.org does not hold the new keyword"
[ -s "$work/first.png" ] || fail "no snapshot was written"
# A blank image has one colour; a window with text and a file tree has many.
colours=$(python3 - "$work/first.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, chunks, width, height, kind = 8, b'', 0, 0, 0
while pos < len(data):
    length, tag = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if tag == b'IHDR':
        width, height, depth, kind = struct.unpack('>IIBB', body[:10])
    elif tag == b'IDAT':
        chunks += body
    pos += 12 + length
raw = zlib.decompress(chunks)
channels = {2: 3, 6: 4}[kind]
stride = width * channels + 1
print(len({raw[row * stride + 1:(row + 1) * stride][i:i + 3] for row in range(0, height, 7)
           for i in range(0, width * channels, channels * 5)}))
PY
)
[ "$colours" -gt 8 ] || fail "the snapshot looks blank ($colours colours)"
grep -q 'inbox.org' "$work/config/settings.json" || fail "the buffer list was not saved"

# The second run restores the buffer and its caret: quitting writes the list
# again from what is open, so an unrestored run would leave it empty.
record() {
  python3 -c 'import json,sys; r=json.loads(json.load(open(sys.argv[1]))["openBuffers"]); print(r["paths"], r.get("current"), r["carets"])' "$1"
}
first=$(record "$work/config/settings.json")
case "$first" in *"inbox.org': 0}"*|*"[]"*) fail "the first run saved no caret on the heading: $first" ;; esac
QUIVANE_SNAPSHOT="$work/second.png" QUIVANE_SNAPSHOT_DELAY=1 timeout 60 "$program" || fail "the second run did not end with 0"
second=$(record "$work/config/settings.json")
[ "$first" = "$second" ] || fail "the second run did not restore the buffers: $first, then $second"

# A second invocation hands its file to the running program and ends at once;
# the running one opens it, so its buffer list holds it at the end.
QUIVANE_SNAPSHOT="$work/fourth.png" QUIVANE_SNAPSHOT_DELAY=5 timeout 60 "$program" &
running=$!
for _ in $(seq 100); do [ -S "$work/runtime/quivane/instance" ] && break; sleep 0.1; done
[ -S "$work/runtime/quivane/instance" ] || fail "the running program made no socket"
timeout 20 "$program" "$work/workspace/project.org" || fail "the second invocation did not end with 0"
wait "$running" || fail "the program that took the file did not end with 0"
case "$(record "$work/config/settings.json")" in
  *project.org*) ;;
  *) fail "the running program did not open the file handed to it" ;;
esac

# In the explicit save mode nothing is written until asked; a SIGTERM (a
# shutdown, a logout) cannot ask, so it saves the changed buffer and quits.
python3 - "$work/config/settings.json" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["saveMode"] = "explicit"
json.dump(settings, open(sys.argv[1], "w"))
PY
# config.toml, which the first run wrote from the settings, is applied at start.
sed -i 's/^save = "automatic"/save = "explicit"/' "$work/config/config.toml"
grep -q '^save = "explicit"' "$work/config/config.toml" || fail "config.toml has no save line to change"
QUIVANE_OPEN="$work/workspace/journal.org" QUIVANE_COMMAND="org.heading.next,org.todo.cycle" timeout 60 "$program" &
running=$!
# Opening the file writes the buffer list; the commands run right after it.
for _ in $(seq 300); do grep -q 'journal.org' "$work/config/settings.json" && break; sleep 0.1; done
sleep 2
grep -q '^\* 2026' "$work/workspace/journal.org" || fail "the explicit save mode wrote before it was asked"
kill -TERM "$running"
wait "$running" || fail "the program did not end with 0 on SIGTERM"
grep -q '^\* TODO 2026' "$work/workspace/journal.org" || fail "SIGTERM lost the unsaved change"

# SIGTERM while a big file is still being read, parsed and counted on
# workers: the program waits for that work before it frees what the work
# uses, so the run ends with 0 instead of a sanitizer's report of a freed or
# twice freed block.
python3 - "$work/big.org" <<'PY'
import sys
with open(sys.argv[1], 'w') as out:
    n = 0
    while out.tell() < 12 << 20:
        out.write(f'* TODO Heading {n} :tag:\nSome text of entry {n}, with a [[https://example.org][link]] and *bold* words.\n')
        n += 1
PY
QUIVANE_PERF="$work/busy.log" QUIVANE_OPEN="$work/big.org" timeout 200 "$program" 2> "$work/busy.txt" &
running=$!
for _ in $(seq 1200); do grep -q '^interval start.painted' "$work/busy.log" 2> /dev/null && break; sleep 0.1; done
grep -q '^interval start.painted' "$work/busy.log" || fail "no first screen with the big file"
kill -TERM "$running"
wait "$running" || fail "SIGTERM while the big file opened did not end with 0: $(grep -m 3 -E 'ERROR|runtime error' "$work/busy.txt")"

# The index sets a damaged file aside and starts afresh; it cannot be opened
# at all when the data folder cannot be made (here a plain file stands in its
# way). One in memory serves, the program says why, and it still quits with 0.
printf 'not a folder\n' > "$work/blocked"
QUIVANE_DATA_DIR="$work/blocked/data" QUIVANE_SNAPSHOT="$work/third.png" QUIVANE_SNAPSHOT_DELAY=0.5 \
  timeout 60 "$program" 2> "$work/third.txt" || fail "the run without an index did not end with 0"
grep -q "can't be used, so one in memory serves until the next start" "$work/third.txt" ||
  fail "no message about the index: $(cat "$work/third.txt")"
[ -s "$work/third.png" ] || fail "no snapshot of the damaged-index window"
# Tangling through the command: three blocks into two files, one in a folder
# the block asks for; a second run says the same and rewrites nothing.
cat > "$work/workspace/tangle.org" <<'ORG'
* Scripts
#+begin_src sh :tangle out.sh
echo one
#+end_src
#+begin_src sh :tangle out.sh
echo two
#+end_src
#+begin_src sh :tangle bin/run.sh :mkdirp yes :tangle-mode o755
echo run
#+end_src
ORG
tangle() {
  QUIVANE_OPEN="$work/workspace/tangle.org" QUIVANE_COMMAND="org.babel.tangle" QUIVANE_SNAPSHOT="$work/tangle.png" \
  QUIVANE_SNAPSHOT_DELAY=1 timeout 60 "$program" 2> "$work/tangle.txt" || fail "the tangle run did not end with 0"
  grep -q '^quivane: Tangled 3 code blocks from tangle.org$' "$work/tangle.txt" ||
    fail "no tangle message: $(grep '^quivane:' "$work/tangle.txt")"
}
tangle
[ "$(cat "$work/workspace/out.sh")" = "$(printf 'echo one\n\necho two')" ] || fail "out.sh holds: $(cat "$work/workspace/out.sh")"
[ "$(cat "$work/workspace/bin/run.sh")" = "echo run" ] || fail "bin/run.sh was not written"
[ "$(stat -c %a "$work/workspace/bin/run.sh")" = 755 ] || fail "bin/run.sh has mode $(stat -c %a "$work/workspace/bin/run.sh")"
touch -d '2020-01-01' "$work/workspace/out.sh" "$work/workspace/bin/run.sh"
before=$(stat -c '%i %Y' "$work/workspace/out.sh" "$work/workspace/bin/run.sh")
tangle
[ "$(stat -c '%i %Y' "$work/workspace/out.sh" "$work/workspace/bin/run.sh")" = "$before" ] ||
  fail "the second tangle rewrote unchanged files"
# After an update the what's-new sheet is what the window shows, and
# config.toml edited while the program runs reaches its settings.
mkdir -p "$work/updated"
printf '{"whatsNew.seenVersion": "1.1.0", "welcomeShown": true}\n' > "$work/updated/settings.json"
QUIVANE_CONFIG_DIR="$work/updated" QUIVANE_ROOT="$work/workspace" QUIVANE_SNAPSHOT="$work/fifth.png" \
QUIVANE_SNAPSHOT_DELAY=6 timeout 60 "$program" &
running=$!
for _ in $(seq 150); do [ -s "$work/updated/config.toml" ] && break; sleep 0.1; done
grep -q '^fill-column = 80 ' "$work/updated/config.toml" || fail "the program wrote no config.toml from its settings"
sleep 0.5
sed 's/^fill-column = 80 /fill-column = 72 /' "$work/updated/config.toml" > "$work/updated/edited"
mv "$work/updated/edited" "$work/updated/config.toml"
for _ in $(seq 50); do grep -q '"fillColumn": 72' "$work/updated/settings.json" && break; sleep 0.1; done
grep -q '"fillColumn": 72' "$work/updated/settings.json" || fail "the edited fill column did not reach the settings"
wait "$running" || fail "the updated run did not end with 0"
grep -q '"whatsNew.seenVersion": "1.2.0"' "$work/updated/settings.json" || fail "the new version was not recorded"
width=$(python3 -c 'import struct,sys; print(struct.unpack(">I", open(sys.argv[1],"rb").read()[16:20])[0])' "$work/fifth.png")
[ "$width" = 460 ] || fail "the snapshot is not the what's-new sheet (width $width)"
# The project file's code block runs through the program's runner once the
# trust question is answered; its results are in the file on disk.
mkdir -p "$work/babel-config"
QUIVANE_CONFIG_DIR="$work/babel-config" QUIVANE_OPEN="$work/workspace/project.org" \
QUIVANE_COMMAND="org.heading.next,org.heading.next,org.heading.next,org.heading.next,edit.next-line,org.babel.execute" \
QUIVANE_ANSWERS="yes" QUIVANE_SNAPSHOT="$work/babel.png" QUIVANE_SNAPSHOT_DELAY=4 \
  timeout 60 "$program" 2> "$work/babel.txt" || fail "the code block run did not end with 0"
grep -q '^quivane: Code block evaluation complete.$' "$work/babel.txt" ||
  fail "no evaluation message: $(grep '^quivane:' "$work/babel.txt")"
grep -q '^: Bean     75%$' "$work/workspace/project.org" || fail "project.org holds no results: $(tail -5 "$work/workspace/project.org")"
echo "program test: passed"
