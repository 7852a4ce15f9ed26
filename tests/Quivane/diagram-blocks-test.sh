#!/usr/bin/env bash
# Runs a dot and a mermaid block with C-c C-c's command in the quivane program
# on a copy of the sample workspace while dot and mmdc are missing (hidden in a
# private mount namespace), answering "yes" to the question; the program's own
# headless pages then draw the files. Without root or unshare it is skipped.
set -euo pipefail
program=$1
sample=$2
source "$(dirname "$0")/hidden-programs.sh" "diagram blocks test" "dot and mmdc" "$sample"
# Chromium's allocator pairs and its memory at exit are not ours to report.
export ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0:abort_on_error=1
printf '#+begin_src dot :file g.svg\ndigraph { seed -> sprout }\n#+end_src\n' > "$work/workspace/dot.org"
printf '#+begin_src mermaid :file m.png\ngraph TD; A-->B\n#+end_src\n' > "$work/workspace/mermaid.org"

for name in dot mermaid; do
  hidden "/usr/bin/dot /usr/local/bin/dot /usr/bin/mmdc /usr/local/bin/mmdc" \
    /usr/bin/env QUIVANE_ROOT="$work/workspace" QUIVANE_OPEN="$work/workspace/$name.org" \
    QUIVANE_COMMAND=org.babel.execute QUIVANE_ANSWERS=yes QUIVANE_SNAPSHOT="$work/$name.png" \
    QUIVANE_SNAPSHOT_DELAY=20 /usr/bin/timeout 120 "$program" || fail "the $name run did not end with 0"
done
grep -q '>seed</text>' "$work/workspace/g.svg" || fail "g.svg does not name its nodes"
head -c 8 "$work/workspace/m.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "m.png is no PNG"
grep -q '^\[\[file:g.svg\]\]$\|^file:g.svg$' "$work/workspace/dot.org" || fail "dot.org holds: $(cat "$work/workspace/dot.org")"
