#!/bin/sh
# The R14 syntax checker, at each of its levels, accepts valid code full of
# near misses and reports exactly the expected findings, line by line, in
# files of faults.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_r14_syntax.sh"
fx="$here/fixtures"
findings=$(mktemp)
. "$(dirname "$0")/../../scripts/on_exit.sh"
on_exit 'rm -f "$findings"'

# level | fixture | its expected findings ("-": none, the file is accepted)
cases='r14|good_syntax.m|-
r14|bad_syntax.m|bad_syntax.expected
7.3|good_syntax.m|-
7.3|level_7_3.m|-
r14|level_7_3.m|level_7_3.r14_expected
7.3|bad_syntax_7_3.m|bad_syntax_7_3.expected'
echo "$cases" | while IFS='|' read -r level file expected; do
  rc=0
  "$check" --level "$level" "$fx/$file" > "$findings" || rc=$?
  if [ "$expected" = - ]; then
    if [ "$rc" != 0 ]; then
      echo "FAIL: level $level refused valid code in $file:" >&2
      cat "$findings" >&2
      exit 1
    fi
    echo "ok: level $level accepts $file"
    continue
  fi
  got=$(cut -f1 "$findings" | sed 's|^[^:]*:||')
  if [ "$rc" = 0 ]; then
    echo "FAIL: level $level passed $file, a file of faults" >&2
    exit 1
  elif [ "$got" != "$(cat "$fx/$expected")" ]; then
    echo "FAIL: level $level: findings in $file differ from $expected:" >&2
    echo "$got" | diff - "$fx/$expected" >&2 || true
    exit 1
  fi
  echo "ok: level $level finds the $(echo "$got" | wc -l) faults of $file"
done
