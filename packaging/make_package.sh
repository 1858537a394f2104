#!/bin/sh
# Assembles the Octave package archive from the repository's sources:
#   packaging/make_package.sh [OUTDIR]      (default: build/package)
# writes OUTDIR/<name>-<version>.tar.gz, which pkg install accepts. The C++
# sources keep their folder layout under src/, since they include each other
# by relative path.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/package}

field() { sed -n "s/^$1: *//p" "$root/packaging/DESCRIPTION"; }
name=$(field Name)
version=$(field Version)
[ -n "$name" ] && [ -n "$version" ] || { echo "make_package: no Name or Version in DESCRIPTION" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/$name-$version"
mkdir -p "$pkg/inst" "$pkg/src/help"

cp "$root/packaging/DESCRIPTION" "$pkg/"
# INDEX: the manifest's functions and the demo, each under the category of
# its source's folder (categories.txt), categories and functions in the
# manifest's order.
{
  echo "$name >> $(field Title)"
  { awk '$1 == "mex" || $1 == "mfile" {print $2, $3}' "$root/deliverables.txt"
    echo "demo_mex octave/demo_mex.m"; } |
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
      "$root/packaging/categories.txt" -
} > "$pkg/INDEX"
cp "$root/LICENSE" "$pkg/COPYING"
cp "$root/packaging/src/Makefile" "$root/deliverables.txt" "$pkg/src/"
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
  mkdir -p "$pkg/src/$(dirname "$f")"
  cp -p "$root/$f" "$pkg/src/$f"
done
for src in $sources; do
  [ -f "$pkg/src/$src" ] || { echo "make_package: missing source $src" >&2; exit 1; }
done
for fn in $names; do
  cp -p "$root/octave/help/$fn.m" "$pkg/src/help/"
done
for pair in $(awk '$1 == "mfile" {print $2 "=" $3}' "$root/deliverables.txt"); do
  cp -p "$root/${pair#*=}" "$pkg/inst/${pair%%=*}.m"
done
cp -p "$root/octave/demo_mex.m" "$pkg/inst/"

mkdir -p "$out"
archive="$out/$name-$version.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$name-$version" \
  | gzip -n -9 > "$archive.tmp"
mv "$archive.tmp" "$archive"
echo "$archive"
