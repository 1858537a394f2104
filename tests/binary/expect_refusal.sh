#!/bin/sh
# Runs check_deliverable.sh on a file built to break the binary policy and
# passes only when the checker refuses it with a failure line naming every
# given offender.
# usage: expect_refusal.sh FILE i386|x86_64 OFFENDER...
set -u
file=$1
arch=$2
shift 2
out=$("$(dirname "$0")/check_deliverable.sh" "$file" "$arch")
status=$?
echo "$out"
fail=0
[ $status -ne 0 ] || { echo "FAIL: the checker accepted $file"; fail=1; }
for offender in "$@"; do
  echo "$out" | grep '^FAIL: ' | grep -qF -- "$offender" ||
    { echo "FAIL: no failure names '$offender'"; fail=1; }
done
[ $fail -eq 0 ] && echo "ok: refused, naming $*"
exit $fail
