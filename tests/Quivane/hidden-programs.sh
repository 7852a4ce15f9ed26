# Sourced by the program tests that run quivane while some programs are
# missing. They are hidden in a private mount namespace, which needs root and
# unshare; without them the test says so and is skipped (77).
# Arguments: the test's name, what it hides, the sample workspace.
# Sets `work`: a private folder with a copy of the sample workspace and data,
# configuration and runtime folders, removed at the end unless KEEP is set.
# `hidden "PATH…" COMMAND…` runs COMMAND with every existing PATH bound to an
# empty file; `fail TEXT` ends the test with TEXT.
name=$1
what=$2
sample=$3
if [ "$(id -u)" != 0 ] || ! command -v unshare > /dev/null; then
  echo "$name: needs root and unshare to hide $what; skipped" >&2
  exit 77
fi
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cp -r "$sample" "$work/workspace"
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
: > "$work/empty"
export QUIVANE_DATA_DIR="$work/data" QUIVANE_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen
fail() { echo "$name: $*" >&2; exit 1; }
hidden() {
  local paths=$1
  shift
  unshare --mount --propagation private /bin/sh -c '
    for p in $1; do
      [ -e "$p" ] && mount --bind "$0" "$p"
    done
    shift
    exec "$@"' "$work/empty" "$paths" "$@"
}
