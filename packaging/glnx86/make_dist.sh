#!/bin/sh
# Packs the R14 drop-in folder for 32-bit x86 Linux (glnx86):
#   packaging/glnx86/make_dist.sh MEXDIR [OUTDIR]      (default: build/dist)
# writes OUTDIR/<name>-<version>-glnx86.tar.gz, one folder holding every
# .mexglx of MEXDIR with its help file beside it, the M functions of the
# manifest, mex_selftest.m, and a
# README made of README.head here, the behaviour choices and the
# random-number note. The archive is the same bytes for the same inputs.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/packaging/glnx86"
[ $# -ge 1 ] || { echo "usage: $0 MEXDIR [OUTDIR]" >&2; exit 2; }
mexdir=$1
out=${2:-$root/build/dist}

field() { sed -n "s/^$1: *//p" "$root/packaging/DESCRIPTION"; }
name=$(field Name)
version=$(field Version)
date=$(field Date)
[ -n "$name" ] && [ -n "$version" ] && [ -n "$date" ] ||
  { echo "make_dist: no Name, Version or Date in DESCRIPTION" >&2; exit 1; }
folder="$name-$version-glnx86"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$folder"
found=0
for mex in "$mexdir"/*.mexglx; do
  [ -e "$mex" ] || break
  fn=$(basename "$mex" .mexglx)
  help="$root/octave/help/$fn.m"
  [ -f "$help" ] || { echo "make_dist: no help file $help for $mex" >&2; exit 1; }
  cp "$mex" "$help" "$stage/$folder/"
  found=$((found + 1))
done
[ "$found" -gt 0 ] || { echo "make_dist: no .mexglx in $mexdir" >&2; exit 1; }
for pair in $(awk '$1 == "mfile" {print $2 "=" $3}' "$root/deliverables.txt"); do
  cp "$root/${pair#*=}" "$stage/$folder/${pair%%=*}.m"
done
cp "$here/mex_selftest.m" "$stage/$folder/"
{
  cat "$here/README.head"
  for doc in choices random-numbers; do
    echo
    cat "$root/docs/$doc.md"
  done
} > "$stage/$folder/README"

# What an R14 user types must be R14 syntax.
"$root/tests/r14/check_r14_syntax.sh" "$stage/$folder"

mkdir -p "$out"
archive="$out/$folder.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="$date 00:00:00 UTC" --mode='u+w,go-w,a+rX' -cf - "$folder" \
  | gzip -n -9 > "$archive.tmp"
mv "$archive.tmp" "$archive"
echo "$archive"
