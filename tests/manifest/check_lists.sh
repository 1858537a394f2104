#!/bin/sh
# The lists of functions that people read, checked against the manifest:
#   tests/manifest/check_lists.sh
# - every page that lists the functions in a table names every one of the manifest's
#   MEX-files and M functions, and names no function the manifest lacks
#   (a backquoted gibbs_* or manifest name, alone, called, or as NAME.m
#   or NAME.mexglx);
# - the R14 folder's file list in docs/r14.md is the folder make r14 packs
#   (the .mexglx and help file of each MEX-file, each M function, the
#   self-test, COPYING and README);
# - every refusal mex_selftest.m expects is a fixed message of that
#   function in tests/shared/messages.def, as the function gives it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
manifest=$(awk '$1 == "mex" || $1 == "mfile" {print $2}' "$root/deliverables.txt" | sort)
[ -n "$manifest" ] || { echo "FAIL: deliverables.txt names no function" >&2; exit 1; }

# What may be a function's name: the manifest's, and any gibbs_*.
names="gibbs_[a-z_]+|$(echo $manifest | tr ' ' '|')"
# The pages whose tables list every function.
for page in README.md packaging/r14/README.head; do
  named=$(grep -o '`[^`]*`' "$root/$page" |
          grep -oE "(^|[^A-Za-z0-9_.])($names)(\\(|\\.m\`|\\.mexglx\`|\`| )" |
          grep -oE "($names)" | sort -u)
  for fn in $manifest; do
    echo "$named" | grep -qx "$fn" || fail "$page does not name $fn"
  done
  for fn in $named; do
    echo "$manifest" | grep -qx "$fn" || fail "$page names $fn, which deliverables.txt does not"
  done
done

# The folder's file list, as the page shows it.
name=$(sed -n 's/^Name: *//p' "$root/packaging/DESCRIPTION")
version=$(sed -n 's/^Version: *//p' "$root/packaging/DESCRIPTION")
folder="$name-$version-r14"
shown=$(awk -v f="$folder/" 'index($0, f) == 1 && $0 != f' "$root/docs/r14.md" | sed "s|^$folder/||")
want=$({ for fn in $(awk '$1 == "mex" {print $2}' "$root/deliverables.txt"); do
           echo "$fn.m"; echo "$fn.mexglx"; done
         for fn in $(awk '$1 == "mfile" {print $2}' "$root/deliverables.txt"); do echo "$fn.m"; done
         printf 'COPYING\nREADME\nmex_selftest.m\n'; } | LC_ALL=C sort)
[ "$(echo "$shown" | LC_ALL=C sort)" = "$want" ] ||
  fail "docs/r14.md's list of the folder $folder/ is not what make r14 packs: shown
$shown
packed
$want"
[ "$shown" = "$(echo "$shown" | LC_ALL=C sort)" ] || fail "docs/r14.md's list of the folder is not sorted as tar lists it"

# mex_selftest.m's refusals: refused('NAME', inputs, nargout, 'TEXT').
perl -0777 -ne 'while (/refused\(\x27(\w+)\x27,.*?\x27([^\x27]*)\x27\)\s*,/sg) { print "$1|$2\n" }' \
  "$root/packaging/r14/mex_selftest.m" > "${TMPDIR:-/tmp}/selftest_refusals.$$"
n=0
while IFS='|' read -r fn text; do
  n=$((n + 1))
  owners=$(sed -n "s/^SHARES_MESSAGES($fn, *\([a-z_0-9]*\))/\1/p" "$root/tests/shared/messages.def")
  found=
  for owner in $fn $owners frame; do
    grep -qF "FIXED_MESSAGE($owner, " "$root/tests/shared/messages.def" &&
      grep -F "FIXED_MESSAGE($owner, " "$root/tests/shared/messages.def" | grep -qF "\"$text\")" && found=1
  done
  [ -n "$found" ] || fail "mex_selftest.m expects $fn to refuse with '$text', which is no fixed message of $fn"
done < "${TMPDIR:-/tmp}/selftest_refusals.$$"
rm -f "${TMPDIR:-/tmp}/selftest_refusals.$$"
[ $n -gt 0 ] || fail "no refused(...) call found in mex_selftest.m"

[ $fails -eq 0 ] || exit 1
echo "ok: every list of the functions is the manifest's; $n refusals of mex_selftest.m are fixed messages"
