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
tmp=$(mktemp -d)
. "$(dirname "$0")/../../scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
git -c safe.directory="$root" -C "$root" ls-files --cached --others --exclude-standard -z > "$tmp/list"
[ -s "$tmp/list" ] || { echo "copy_tree: git lists no file in $root" >&2; exit 1; }
mkdir -p "$dest"
# A file removed from the working tree but not from git is left out; any
# other failure stops the copy (each step writes a file rather than feed a
# pipeline, which would keep only the last status).
(cd "$root" && xargs -0 sh -c 'for f; do if [ -e "$f" ] || [ -L "$f" ]; then printf "%s\0" "$f"; fi; done' sh) \
  < "$tmp/list" > "$tmp/present"
(cd "$root" && tar --null --verbatim-files-from -T "$tmp/present" -cf "$tmp/tree.tar") ||
  { echo "copy_tree: packing the files of $root failed" >&2; exit 1; }
tar -C "$dest" -xf "$tmp/tree.tar" || { echo "copy_tree: unpacking into $dest failed" >&2; exit 1; }
