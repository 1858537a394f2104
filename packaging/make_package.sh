#!/bin/sh
# Assembles the Octave package archive from the repository's sources:
#   packaging/make_package.sh [OUTDIR]      (default: build/package)
# writes OUTDIR/<name>-<version>.tar.gz, which pkg install accepts. The C++
# sources keep their folder layout under src/, since they include each other
# by relative path. Any step that fails stops it, naming the step, and
# leaves no archive of this run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/package}
. "$root/scripts/on_exit.sh"
die() { echo "make_package: $* failed" >&2; exit 1; }

field() { sed -n "s/^$1: *//p" "$root/packaging/DESCRIPTION"; }
name=$(field Name)
version=$(field Version)
[ -n "$name" ] && [ -n "$version" ] || { echo "make_package: no Name or Version in DESCRIPTION" >&2; exit 1; }

stage=$(mktemp -d)
on_exit 'rm -rf "$stage"'
pkg="$stage/$name-$version"
mkdir -p "$pkg/inst" "$pkg/src/help"

cp "$root/packaging/DESCRIPTION" "$pkg/" || die "copying DESCRIPTION"
# INDEX: the manifest's functions and the demo, each under the category of
# its source's folder (categories.txt), categories and functions in the
# manifest's order. The list goes through a file, not a pipeline, so that
# a failing step is seen.
{ awk '$1 == "mex" || $1 == "mfile" {print $2, $3}' "$root/deliverables.txt" &&
  echo "demo_mex octave/demo_mex.m"; } > "$stage/functions" || die "listing the functions"
{ echo "$name >> $(field Title)" &&
  awk 'NR == FNR {
         if ($1 !~ /^#/ && NF >= 2) { folder = $1; $1 = ""; category[folder] = substr($0, 2) }
         next
       }
       {
         split($2, path, "/")
         c = (path[1] in category) ? category[path[1]] : "Other"
         if (!(c in members)) order[++n] = c
         members[c] = members[c] " " $1 "\n"
       }
       END { for (i = 1; i <= n; i++) printf "%s\n%s", order[i], members[order[i]] }' \
    "$root/packaging/categories.txt" "$stage/functions"; } > "$pkg/INDEX" || die "writing INDEX"
cp "$root/LICENSE" "$pkg/COPYING" || die "copying the licence"
cp "$root/packaging/src/Makefile" "$root/deliverables.txt" "$pkg/src/" || die "copying the build files"
# Each source and every header it includes, as the compiler finds them
# (the host's mex.h is not ours and stays out).
names=$(awk '$1 == "mex" {print $2}' "$root/deliverables.txt")
sources=$(awk '$1 == "mex" {print $3}' "$root/deliverables.txt")
[ -n "$names" ] || { echo "make_package: deliverables.txt names no MEX-file" >&2; exit 1; }
for src in $sources frame/mexversion.cpp; do
  (cd "$root" && ${CXX:-g++} -std=c++17 -MM -MG -MT x "$src") >> "$stage/deps" ||
    { echo "make_package: cannot read the includes of $src" >&2; exit 1; }
done
for f in $(sed 's/^x://; s/\\$//' "$stage/deps" | tr ' ' '\n' | sort -u); do
  [ -f "$root/$f" ] || continue
  mkdir -p "$pkg/src/$(dirname "$f")" && cp -p "$root/$f" "$pkg/src/$f" || die "copying the source $f"
done
for src in $sources; do
  [ -f "$pkg/src/$src" ] || { echo "make_package: missing source $src" >&2; exit 1; }
done
for fn in $names; do
  cp -p "$root/octave/help/$fn.m" "$pkg/src/help/" || die "copying the help file of $fn"
done
for pair in $(awk '$1 == "mfile" {print $2 "=" $3}' "$root/deliverables.txt"); do
  cp -p "$root/${pair#*=}" "$pkg/inst/${pair%%=*}.m" || die "copying the M function ${pair%%=*}"
done
for pair in $(awk '$1 == "private" {print $2 "=" $3}' "$root/deliverables.txt"); do
  mkdir -p "$pkg/inst/private" &&
    cp -p "$root/${pair#*=}" "$pkg/inst/private/${pair%%=*}.m" || die "copying the private function ${pair%%=*}"
done
cp -p "$root/octave/demo_mex.m" "$pkg/inst/" || die "copying demo_mex.m"

# A file of each step rather than a pipeline, whose status would be only
# that of gzip.
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -cf "$stage/package.tar" "$name-$version" ||
  die "packing $name-$version"
gzip -n -9 -c "$stage/package.tar" > "$stage/package.tar.gz" || die "compressing $name-$version"
mkdir -p "$out" || die "making $out"
archive="$out/$name-$version.tar.gz"
cp "$stage/package.tar.gz" "$archive.tmp" && mv "$archive.tmp" "$archive" || die "writing $archive"
echo "$archive"
