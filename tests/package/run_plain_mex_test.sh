#!/bin/sh
# Builds every MEX-file with nothing but the host's own command, as a user
# would type it in octave-cli: mex SOURCE frame/mexversion.cpp, no -D flag
# and no flags of ours. Then checks the functions in a fresh octave-cli.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir -p "$tmp/home" "$tmp/out"
export HOME="$tmp/home"
unset CXXFLAGS CPPFLAGS || true
octave() { spawn env -C "$tmp/out" octave-cli --norc --no-history --no-window-system "$@"; }

awk '$1 == "mex" {print $2, $3}' "$root/deliverables.txt" | while read -r name src; do
  octave --eval "mex ('$root/$src', '$root/frame/mexversion.cpp')" ||
    { echo "FAIL: mex $src frame/mexversion.cpp" >&2; exit 1; }
  [ -f "$tmp/out/$name.mex" ] || { echo "FAIL: mex wrote no $name.mex" >&2; exit 1; }
  # help finds a MEX-file's text only beside it.
  cp "$root/octave/help/$name.m" "$tmp/out/"
done
awk '$1 == "mfile" {print $2, $3}' "$root/deliverables.txt" | while read -r name src; do
  cp "$root/$src" "$tmp/out/$name.m"
done
mkdir "$tmp/out/private"
awk '$1 == "private" {print $2, $3}' "$root/deliverables.txt" | while read -r name src; do
  cp "$root/$src" "$tmp/out/private/$name.m"
done

if octave --eval "addpath ('$root/tests/package', '$root/tests/shared'); check_functions ('$tmp/out')"; then
  echo "plain mex test passed"
else
  echo "FAIL: plain mex test" >&2
  exit 1
fi
