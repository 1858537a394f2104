#!/bin/sh
# Runs check_deliverable.sh on a file built to break the binary policy and
# passes only when the checker refuses it with a failure line naming every
# given offender, and no failure line names a word given as !WORD.
# --each-isa-row stands for the label of every isa_forbidden row of the
# policy table, so that a row added without a sample fails here.
# usage: expect_refusal.sh FILE i386|x86_64 [--each-isa-row] OFFENDER|!WORD...
set -u
file=$1
arch=$2
shift 2
out=$("$(dirname "$0")/check_deliverable.sh" "$file" "$arch")
status=$?
echo "$out"
fail=0
[ $status -ne 0 ] || { echo "FAIL: the checker accepted $file"; fail=1; }
failures=$(echo "$out" | grep '^FAIL: ')
expect() {
  case $1 in
    !*) echo "$failures" | grep -qF -- "${1#!}" &&
          { echo "FAIL: a failure names '${1#!}'"; fail=1; } ;;
    *) echo "$failures" | grep -qF -- "$1" ||
          { echo "FAIL: no failure names '$1'"; fail=1; } ;;
  esac
}
for offender in "$@"; do
  if [ "$offender" = "--each-isa-row" ]; then
    for ext in $(awk '$1 == "isa_forbidden" {print $3}' "$(dirname "$0")/policy.txt"); do
      expect "($ext, "
    done
  else
    expect "$offender"
  fi
done
[ $fail -eq 0 ] && echo "ok: refused, naming $*"
exit $fail
