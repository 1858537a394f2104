#!/bin/sh
# Adds a throwaway MEX-file and a throwaway M function to a copy of the tree
# by their manifest lines, sources and help alone, then shows that every
# build picks them up with no other edit: the CMake deliverables and their
# binary-form test, the Octave MEX-files of the CMake build, the message
# table's check of the sources, make_mex, the R14 folder and its
# self-test, and the Octave package with its INDEX; and that the probes
# pass the rules every function must: their layers, the lists of
# functions, R14 syntax, their help Examples and their %! tests.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
tree="$tmp/tree"
fail() { echo "FAIL: $*" >&2; exit 1; }
octave() { spawn octave-cli --norc --no-history --no-window-system "$@"; }

# The files of the tree as a clean clone would have them, plus new ones;
# copied before HOME is replaced.
"$root/tests/shared/copy_tree.sh" "$root" "$tree"
[ -f "$tree/deliverables.txt" ] || fail "no copy of the tree"
mkdir -p "$tmp/home"
export HOME="$tmp/home"

# The probes are what a new function of each layer must be, so that this
# test is the recipe (docs/building.md): a MEX-file of the sampler and an M
# function of the analysis of chains, each with its help (an Example with
# its output, "See also"), a fixed message in the table, its %! tests, its
# line in the tables of functions, in its layer's folder.
cat > "$tree/gibbs/probe_fn.cpp" <<'CPP'
// y = probe_fn(): 42, through the frame's boundary helpers.
#include "../frame/mex_boundary.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)prhs;
    check_arg_counts(nlhs, 1, nrhs, 0);
    plhs[0] = new_real_matrix(1, 1);
    mxGetPr(plhs[0])[0] = 42.0;
}
CPP
cat > "$tree/octave/help/probe_fn.m" <<'HELP'
% PROBE_FN  A throwaway MEX-file: the number 42.
%
%   y = probe_fn()
%
%   Errors
%     wrong number of input arguments
%
%   Example (the % lines under a statement show what it displays)
%     y = probe_fn()
%     % y = 42
%
%   See also probe_m.

%!assert (probe_fn (), 42)
%!error <wrong number of input arguments> probe_fn (1)
HELP
echo "mex probe_fn gibbs/probe_fn.cpp" >> "$tree/deliverables.txt"
cat > "$tree/analysis/probe_m.m" <<'MFILE'
function y = probe_m(x)
%PROBE_M  A throwaway M function: seven times its input.
%
%   y = probe_m(x)
%
%   Errors
%     probe_m: x must be a double
%
%   Example (the % lines under a statement show what it displays)
%     y = probe_m(2)
%     % y = 14
%
%   See also probe_fn.

% This file belongs to mex-functions: make_mex may write over it.

if ~isa(x, 'double')
  error('probe_m: x must be a double');
end
y = 7 * x;

%!assert (probe_m (1), 7)
%!error <x must be a double> probe_m ("a")
MFILE
echo "mfile probe_m analysis/probe_m.m" >> "$tree/deliverables.txt"
echo 'FIXED_MESSAGE(probe_m, x, "x must be a double")' >> "$tree/tests/shared/messages.def"
for page in README.md packaging/r14/README.head; do
  printf '| `probe_fn` | the number 42 |\n| `probe_m` | seven times its input |\n' >> "$tree/$page"
done
# docs/r14.md's list of the R14 folder gains their files, in tar's order.
folder=$(awk '/^mex-functions-[^ ]*\/$/ {print; exit}' "$tree/docs/r14.md")
{ grep "^$folder." "$tree/docs/r14.md"; printf '%s\n' probe_fn.m probe_fn.mexglx probe_m.m | sed "s|^|$folder|"; } |
  LC_ALL=C sort > "$tmp/listing"
awk -v f="$folder" -v list="$tmp/listing" 'index($0, f) == 1 && $0 != f { if (!done) { while ((getline l < list) > 0) print l; done = 1 } next } { print }' \
  "$tree/docs/r14.md" > "$tmp/r14.md" && mv "$tmp/r14.md" "$tree/docs/r14.md"

# The rules of every function: its layer, the lists of functions, R14
# syntax in what the R14 folder ships.
"$tree/tests/manifest/check_layers.sh" > "$tmp/rules.log" 2>&1 || { cat "$tmp/rules.log"; fail "the probes' layers"; }
"$tree/tests/manifest/check_lists.sh" > "$tmp/rules.log" 2>&1 || { cat "$tmp/rules.log"; fail "the lists of functions with the probes"; }
"$tree/tests/r14/check_r14_syntax.sh" "$tree/analysis/probe_m.m" "$tree/octave/help/probe_fn.m" > "$tmp/rules.log" 2>&1 ||
  { cat "$tmp/rules.log"; fail "the probes' R14 syntax"; }
echo "ok: the probes lie in their layers, are in the lists of functions and are R14 syntax"

# CMake, 32-bit deliverable and its binary-form test.
cmake -S "$tree" -B "$tree/build/i386" -DMEX_ARCH=i386 > "$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "cmake i386"; }
cmake --build "$tree/build/i386" -j "$(nproc)" --target r14_inputs > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build the R14 folder's inputs"; }
[ -f "$tree/build/i386/mex/probe_fn.mexglx" ] || fail "CMake built no probe_fn.mexglx"
(cd "$tree/build/i386" && ctest -R "binary_form[.]probe_fn$" --output-on-failure) > "$tmp/ctest.log" 2>&1 ||
  { cat "$tmp/ctest.log"; fail "binary-form test of probe_fn"; }
grep -q "1 tests passed\|tests passed, 0 tests failed out of 1$" "$tmp/ctest.log" || { cat "$tmp/ctest.log"; fail "no binary-form test for probe_fn"; }
echo "ok: CMake builds probe_fn.mexglx and checks its binary form"
"$tree/packaging/r14/make_r14.sh" "$tree/build/i386/mex" "$tmp/dist" > /dev/null ||
  fail "make_dist"
tar tzf "$tmp"/dist/*-r14.tar.gz > "$tmp/dist.list"
grep -q '/probe_fn[.]mexglx$' "$tmp/dist.list" && grep -q '/probe_m[.]m$' "$tmp/dist.list" ||
  { cat "$tmp/dist.list"; fail "the R14 folder lacks probe_fn.mexglx or probe_m.m"; }
echo "ok: the R14 folder holds probe_fn.mexglx and probe_m.m"

# CMake, the Octave MEX-files and their help files.
cmake -S "$tree" -B "$tree/build/x86_64" -DMEX_ARCH=x86_64 -DMEX_BUILD_OCTAVE=ON > "$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "cmake x86_64"; }
cmake --build "$tree/build/x86_64" --target octave_mex > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build octave_mex"; }
for f in probe_fn.mex probe_fn.m probe_m.m softmax.mex; do
  [ -f "$tree/build/x86_64/octave/$f" ] || fail "CMake's Octave build wrote no $f"
done
octave --eval "addpath ('$tree/build/x86_64/octave'); assert (probe_fn (), 42); assert (probe_m (1), 7); test probe_fn; test probe_m" > "$tmp/probe.log" 2>&1 ||
  { cat "$tmp/probe.log"; fail "CMake's probe_fn.mex or probe_m.m, or their %! tests"; }
[ "$(grep -c 'PASSES 2 out of 2 tests' "$tmp/probe.log")" -eq 2 ] || { cat "$tmp/probe.log"; fail "the probes' %! tests did not all run"; }
for help in "$tree/octave/help/probe_fn.m" "$tree/analysis/probe_m.m"; do
  octave --eval "addpath ('$tree/tests/octave'); check_help_example ('$help', '$tree/build/x86_64/octave')" > "$tmp/example.log" 2>&1 ||
    { cat "$tmp/example.log"; fail "the help Example of $help"; }
done
echo "ok: CMake builds probe_fn.mex with its help file; both probes' %! tests and help Examples pass"
"$tree/tests/r14/run_mex_selftest.sh" "$tree/build/x86_64/octave" > "$tmp/selftest.log" 2>&1 ||
  { cat "$tmp/selftest.log"; fail "mex_selftest with probe_fn beside it"; }
grep -q '^mex_selftest: all [0-9]* checks passed (.*probe_fn.*)$' "$tmp/selftest.log" ||
  { cat "$tmp/selftest.log"; fail "mex_selftest did not check probe_fn"; }
echo "ok: mex_selftest checks that probe_fn is the MEX-file on the path"
cmake --build "$tree/build/x86_64" -j "$(nproc)" --target test_messages > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build test_messages"; }
"$tree/build/x86_64/test_messages" > "$tmp/messages.log" 2>&1 || { cat "$tmp/messages.log"; fail "the message table against the sources with probe_fn"; }
echo "ok: the message table is checked against probe_fn's source"

# make_mex.
n=$(awk '$1 == "mex"' "$tree/deliverables.txt" | wc -l)
octave --eval "addpath ('$tree/octave'); f = make_mex ('$tmp/mm'); assert (numel (f), $n); assert (f{end}, '$tmp/mm/probe_fn.mex'); addpath ('$tmp/mm'); assert (probe_fn (), 42); assert (probe_m (1), 7); assert (exist ('$tmp/mm/probe_fn.m', 'file'), 2)" \
  > "$tmp/mm.log" 2>&1 || { cat "$tmp/mm.log"; fail "make_mex"; }
echo "ok: make_mex builds probe_fn"

# The package: its archive holds the source and help file, and its
# Makefile (what pkg install runs) builds the MEX-file.
archive=$("$tree/packaging/make_package.sh" "$tmp/pkg")
tar -C "$tmp/pkg" -xzf "$archive"
src=$(echo "$tmp"/pkg/*/src)
[ -f "$src/gibbs/probe_fn.cpp" ] && [ -f "$src/help/probe_fn.m" ] || fail "package lacks probe_fn's source or help"
[ -f "$src/../inst/probe_m.m" ] || fail "package lacks probe_m.m"
# Each under the category of its layer's folder.
in_category() { sed -n "/^$1\$/,/^[^ ]/p" "$src/../INDEX" | grep -qx " $2"; }
in_category Sampling probe_fn && in_category 'Analysis of chains' probe_m ||
  { cat "$src/../INDEX"; fail "the package's INDEX does not list probe_fn under Sampling and probe_m under Analysis of chains"; }
make -C "$src" > "$tmp/make.log" 2>&1 || { cat "$tmp/make.log"; fail "package Makefile"; }
[ -f "$src/probe_fn.mex" ] && ls "$src"/../inst/*/probe_fn.m > /dev/null || fail "package Makefile built no probe_fn"
echo "ok: the package builds probe_fn"
echo "new manifest entry test passed"
