#!/bin/sh
# Runs mex_selftest in octave-cli on a folder laid out like the drop-in
# folder (MEX-files, their help files and mex_selftest.m side by side):
#   tests/r14/run_mex_selftest.sh OCTAVE_MEX_DIR
# passes when the self-test passes;
#   tests/r14/run_mex_selftest.sh --mutants OCTAVE_MEX_DIR NAME=SOURCE...
# proves that it can fail: for each case of tests/r14/mutants.txt it replaces one
# function by a faulty one (a MEX-file built from a mutated copy of the
# sources, or a same-named .m ahead of it on the path) and passes only when
# the self-test stops with the error that names the expected check.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
selftest="$root/packaging/r14/mex_selftest.m"
mode=pass
if [ "${1:-}" = "--mutants" ]; then mode=mutants; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [--mutants] OCTAVE_MEX_DIR [NAME=SOURCE...]" >&2; exit 2; }
mexdir=$1; shift

tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir -p "$tmp/home"
export HOME="$tmp/home"

# A fresh copy of the folder: the MEX-files, their help files, the self-test.
lay_folder() {
  rm -rf "$1"; mkdir -p "$1"
  cp "$mexdir"/*.mex "$mexdir"/*.m "$selftest" "$1/"
}

# Runs the self-test with the given folders on the path, first one first;
# its output (stdout and stderr) goes to $tmp/out.
selftest() {
  path=""
  # Each addpath puts its folder in front, so the first folder goes last.
  for d in "$@"; do path="addpath('$d'); $path"; done
  spawn env -C "$tmp" octave-cli --norc --no-history --no-window-system \
     --eval "$path mex_selftest" > "$tmp/out" 2>&1
}

if [ "$mode" = pass ]; then
  lay_folder "$tmp/folder"
  if selftest "$tmp/folder"; then
    cat "$tmp/out"
    grep -q '^mex_selftest: all [0-9]* checks passed' "$tmp/out" || { echo "FAIL: no pass line" >&2; exit 1; }
    exit 0
  fi
  cat "$tmp/out" >&2
  echo "FAIL: mex_selftest on $mexdir" >&2
  exit 1
fi

# The sources of each deliverable, NAME=SOURCE as the build lists them.
source_of() {
  for pair in $sources; do
    [ "${pair%%=*}" = "$1" ] && { echo "${pair#*=}"; return 0; }
  done
  echo "no source given for $1" >&2
  return 1
}
sources="$*"


failed=0
count=0
# The mutants are fixtures for the self-test, built with mkoctfile's own
# flags: the faults they carry are far beyond any rounding.
grep -v '^#' "$root/tests/r14/mutants.txt" > "$tmp/cases"
while IFS='|' read -r name fn file expr expected; do
  count=$((count + 1))
  folder="$tmp/$name/folder"
  lay_folder "$folder"
  front="$tmp/$name/front"
  mkdir -p "$front"
  if [ "$file" = shadow ]; then
    # A plain .m of the same name earlier on the path hides the MEX-file.
    printf 'function y = %s(x)\ny = x;\n' "$fn" > "$front/$fn.m"
  else
    src="$tmp/$name/src"
    "$root/tests/r14/mutate_sources.sh" "$name" "$src" || { echo "FAIL: $name" >&2; failed=1; continue; }
    main=$(source_of "$fn")
    if ! (cd "$tmp/$name" && mkoctfile --mex -o "$folder/$fn.mex" "$src/$main" "$src/frame/mexversion.cpp") \
         > "$tmp/$name/build.log" 2>&1; then
      cat "$tmp/$name/build.log" >&2
      echo "FAIL: $name: the mutant does not build" >&2
      failed=1; continue
    fi
  fi
  if selftest "$front" "$folder"; then
    echo "FAIL: $name: mex_selftest passed with a faulty $fn" >&2
    failed=1
  elif grep -q "mex_selftest: check failed: $expected\$" "$tmp/out"; then
    echo "ok: $name: $(grep -o 'check failed: .*' "$tmp/out")"
  else
    cat "$tmp/out" >&2
    echo "FAIL: $name: expected the check '$expected' to fail" >&2
    failed=1
  fi
done < "$tmp/cases"
[ "$failed" = 0 ] || exit 1
echo "all $count faulty functions caught by mex_selftest"
