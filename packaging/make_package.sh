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

cp "$root/packaging/DESCRIPTION" "$root/packaging/INDEX" "$root/packaging/COPYING" "$pkg/"
cp "$root/packaging/src/Makefile" "$pkg/src/"
for dir in frame softmax gibbs equalization; do
  mkdir -p "$pkg/src/$dir"
  for f in "$root/$dir"/*.cpp "$root/$dir"/*.h; do
    if [ -e "$f" ]; then cp -p "$f" "$pkg/src/$dir/"; fi
  done
done
for fn in softmax gibbs_chain cdf_remap; do
  cp -p "$root/octave/help/$fn.m" "$pkg/src/help/"
done
cp -p "$root/octave/demo_mex.m" "$pkg/inst/"

# Fail here rather than at pkg install if a source the Makefile names is missing.
for f in frame/mex_boundary.h frame/libm_arg.h frame/mexversion.cpp softmax/softmax.cpp softmax/softmax_kernel.h \
         gibbs/gibbs_chain.cpp equalization/cdf_remap.cpp; do
  [ -f "$pkg/src/$f" ] || { echo "make_package: missing source $f" >&2; exit 1; }
done

mkdir -p "$out"
archive="$out/$name-$version.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$name-$version" \
  | gzip -n -9 > "$archive.tmp"
mv "$archive.tmp" "$archive"
echo "$archive"
