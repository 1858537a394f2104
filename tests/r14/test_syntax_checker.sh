#!/bin/sh
# The R14 syntax checker accepts valid code full of near misses and reports
# exactly the expected findings, line by line, in a file of faults.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_r14_syntax.sh"
fx="$here/fixtures"

if ! out=$("$check" "$fx/good_syntax.m"); then
  echo "FAIL: valid code refused:" >&2
  echo "$out" >&2
  exit 1
fi

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
if "$check" "$fx/bad_syntax.m" > "$findings"; then
  echo "FAIL: the checker passed a file of faults" >&2
  exit 1
fi
got=$(cut -f1 "$findings" | sed 's|^[^:]*:||')
if [ "$got" != "$(cat "$fx/bad_syntax.expected")" ]; then
  echo "FAIL: findings differ from $fx/bad_syntax.expected:" >&2
  echo "$got" | diff - "$fx/bad_syntax.expected" >&2 || true
  exit 1
fi
echo "syntax checker: valid file accepted, $(echo "$got" | wc -l) faults found as expected"
