#!/usr/bin/env bash
# Runs a js block and an sqlite block with C-c C-c's command in the quivane
# program on a copy of the sample workspace while node and sqlite3 are
# missing (hidden in a private mount namespace), answering "yes" to the
# question; the files then hold the results the in-process runners give.
# Without root or unshare the test says so and is skipped.
# The window is kept 30 s before it quits: under load the confined
# JavaScript runner can take seconds to start, and the result is saved on quitting.
set -euo pipefail
program=$1
sample=$2
source "$(dirname "$0")/hidden-programs.sh" "in-process blocks test" "node and sqlite3" "$sample"
printf '#+begin_src js :results output\nconsole.log([1, 2].map((n) => n * 21))\n#+end_src\n' > "$work/workspace/js.org"
printf '#+begin_src sqlite :colnames yes\nselect 1 as a, '"'"'x y'"'"' as b;\n#+end_src\n' > "$work/workspace/sql.org"

for name in js sql; do
  hidden "/usr/bin/node /usr/bin/nodejs /usr/local/bin/node /usr/bin/sqlite3 /usr/local/bin/sqlite3" \
    /usr/bin/env PATH=/nonexistent QUIVANE_ROOT="$work/workspace" QUIVANE_OPEN="$work/workspace/$name.org" \
    QUIVANE_COMMAND=org.babel.execute QUIVANE_ANSWERS=yes QUIVANE_SNAPSHOT="$work/$name.png" \
    QUIVANE_SNAPSHOT_DELAY=30 /usr/bin/timeout 90 "$program" || fail "the $name run did not end with 0"
done
expected_js=$'#+begin_src js :results output\nconsole.log([1, 2].map((n) => n * 21))\n#+end_src\n\n#+RESULTS:\n: [ 21, 42 ]\n'
expected_sql=$'#+begin_src sqlite :colnames yes\nselect 1 as a, \'x y\' as b;\n#+end_src\n\n#+RESULTS:\n| a | b   |\n|---+-----|\n| 1 | x y |\n'
[ "$(cat "$work/workspace/js.org"; echo .)" = "$expected_js." ] || fail "js.org holds: $(cat "$work/workspace/js.org")"
[ "$(cat "$work/workspace/sql.org"; echo .)" = "$expected_sql." ] || fail "sql.org holds: $(cat "$work/workspace/sql.org")"
