#!/usr/bin/env bash
# Plots a table with "app.plot" in the quivane program on a copy of the
# sample workspace while gnuplot is missing (hidden in a private mount
# namespace): the program's own chart is written into the file the plot
# names, a PNG of 1280 by 960 pixels. Without root or unshare the test says
# so and is skipped.
set -euo pipefail
program=$1
sample=$2
source "$(dirname "$0")/hidden-programs.sh" "plot test" gnuplot "$sample"
printf '#+PLOT: ind:1 deps:(2) file:"charts/p.png"\n| x | y |\n|---+---|\n| 1 | 2 |\n| 2 | 4 |\n' > "$work/workspace/plot.org"

hidden "/usr/bin/gnuplot /usr/local/bin/gnuplot" \
  /usr/bin/env QUIVANE_ROOT="$work/workspace" QUIVANE_OPEN="$work/workspace/plot.org" QUIVANE_COMMAND=app.plot \
  QUIVANE_SNAPSHOT="$work/shot.png" QUIVANE_SNAPSHOT_DELAY=2 /usr/bin/timeout 60 "$program" 2> "$work/log" ||
  fail "the run did not end with 0: $(cat "$work/log")"
grep -q "quivane: Plot written to p.png" "$work/log" || fail "no report of the file: $(cat "$work/log")"
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "none")' "$work/workspace/charts/p.png")
[ "$size" = 1280x960 ] || fail "charts/p.png is $size"
