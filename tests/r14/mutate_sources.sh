#!/bin/sh
# Writes the sources with one fault of tests/r14/mutants.txt:
#   tests/r14/mutate_sources.sh CASE OUTDIR
# copies the source folders to OUTDIR and applies the case's sed expression
# to its file there; fails when the case is unknown, is no source mutation,
# or no longer changes the file (the source has moved on).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 CASE OUTDIR" >&2; exit 2; }
row=$(grep "^$1|" "$root/tests/r14/mutants.txt") || { echo "$0: no case $1" >&2; exit 1; }
file=$(echo "$row" | cut -d'|' -f3)
expr=$(echo "$row" | cut -d'|' -f4)
[ "$file" != shadow ] || { echo "$0: $1 mutates no source" >&2; exit 1; }
mkdir -p "$2"
# The folders of the manifest's MEX sources, and the frame they all take.
folders=$(awk '$1 == "mex" {sub("/.*", "", $3); print $3}' "$root/deliverables.txt" | sort -u)
(cd "$root" && cp -R frame $folders "$2/")
sed -e "$expr" "$root/$file" > "$2/$file"
if cmp -s "$root/$file" "$2/$file"; then
  echo "$0: $1: the mutation did not change $file (has the source moved on?)" >&2
  exit 1
fi
