#!/bin/sh
# Copies the tree at ROOT into DEST as a clean clone would have it, plus the
# files not yet added that git does not ignore:
#   tests/shared/copy_tree.sh ROOT DEST
# Tests call it before they replace HOME. git is told that ROOT is safe, so
# that a clone owned by another user (run as root, say) is copied too rather
# than refused as of "dubious ownership"; it only lists files here.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 ROOT DEST" >&2; exit 2; }
root=$(cd "$1" && pwd -P)
dest=$2
list=$(mktemp)
trap 'rm -f "$list"' EXIT
git -c safe.directory="$root" -C "$root" ls-files --cached --others --exclude-standard -z > "$list"
[ -s "$list" ] || { echo "copy_tree: git lists no file in $root" >&2; exit 1; }
mkdir -p "$dest"
# A file removed from the working tree but not from git is left out.
(cd "$root" && xargs -0 tar -cf - < "$list" 2>/dev/null) | tar -C "$dest" -xf -
