#!/bin/sh
# Packs the R14 drop-in folder for 32-bit x86 Linux (glnx86) and the sources
# it was built from:
#   packaging/glnx86/make_dist.sh MEXDIR [OUTDIR]      (default: build/dist)
# writes OUTDIR/<name>-<version>-glnx86.tar.gz, one folder holding the
# .mexglx of every MEX-file deliverables.txt names (from MEXDIR) with its
# help file beside it, the manifest's M functions, mex_selftest.m, COPYING
# (LICENSE) and a README made of README.head here and the pages users
# need, and beside it OUTDIR/<name>-<version>-src.tar.gz, the repository's
# tracked files (all files, when the tree is no git clone). Each archive is
# the same bytes for the same inputs. Prints the two paths. It runs no
# test: make test does.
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
sources="$name-$version-src"
names=$(awk '$1 == "mex" {print $2}' "$root/deliverables.txt")
[ -n "$names" ] || { echo "make_dist: deliverables.txt names no MEX-file" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$folder"
for fn in $names; do
  mex="$mexdir/$fn.mexglx"
  help="$root/octave/help/$fn.m"
  [ -f "$mex" ] || { echo "make_dist: no $mex (is the i386 tree built?)" >&2; exit 1; }
  [ -f "$help" ] || { echo "make_dist: no help file $help for $mex" >&2; exit 1; }
  cp "$mex" "$help" "$stage/$folder/"
done
for pair in $(awk '$1 == "mfile" {print $2 "=" $3}' "$root/deliverables.txt"); do
  cp "$root/${pair#*=}" "$stage/$folder/${pair%%=*}.m"
done
cp "$here/mex_selftest.m" "$stage/$folder/"
cp "$root/LICENSE" "$stage/$folder/COPYING"
{
  sed "s/@FOLDER@/$folder/g; s/@SOURCES@/$sources/g" "$here/README.head"
  for doc in choices random-numbers; do
    echo
    cat "$root/docs/$doc.md"
  done
} > "$stage/$folder/README"

# What an R14 user types must be R14 syntax.
"$root/tests/r14/check_r14_syntax.sh" "$stage/$folder" >&2

# The sources: the tracked files as they are in the tree.
mkdir "$stage/$sources"
if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  (cd "$root" && git ls-files -z)
else
  (cd "$root" && find . \( -path ./build -o -path ./demo_output -o -path ./.git \) -prune \
     -o -type f -print0 | sed -z 's|^\./||')
fi > "$stage/files"
(cd "$root" && tar --null -T "$stage/files" -cf -) | tar -C "$stage/$sources" -xf -

# pack DIR: $out/DIR.tar.gz, the same bytes for the same files.
pack() {
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner \
      --mtime="$date 00:00:00 UTC" --mode='u+w,go-w,a+rX' -cf - "$1" \
    | gzip -n -9 > "$out/$1.tar.gz.tmp"
  mv "$out/$1.tar.gz.tmp" "$out/$1.tar.gz"
  echo "$out/$1.tar.gz"
}
mkdir -p "$out"
pack "$folder"
pack "$sources"
