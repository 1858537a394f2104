#!/bin/sh
# tests/shared/copy_tree.sh, which the tests use to copy the tree, on a
# repository owned by another user, with a HOME that holds no git settings:
# tracked and new files are copied, ignored ones are not. Needs root (to
# give the repository away); skipped otherwise.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to chown a repository"; exit 77; }
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
fail() { echo "FAIL: $*" >&2; exit 1; }

repo="$tmp/repo of nobody"
mkdir -p "$repo/sub" "$tmp/home"
git init -q "$repo"
echo tracked > "$repo/sub/tracked.txt"
echo 'ignored.txt' > "$repo/.gitignore"
git -C "$repo" add sub/tracked.txt .gitignore
git -C "$repo" -c user.name=test -c user.email=test@localhost commit -qm fixture
echo new > "$repo/new.txt"
echo ignored > "$repo/ignored.txt"
chown -R nobody "$repo"

export HOME="$tmp/home"
# The fixture's point: plain git refuses this repository here.
if git -C "$repo" ls-files > /dev/null 2>&1; then
  fail "git lists a repository owned by another user: the fixture shows nothing"
fi
"$root/tests/shared/copy_tree.sh" "$repo" "$tmp/copy" || fail "copy_tree.sh refused the repository"
[ "$(cat "$tmp/copy/sub/tracked.txt")" = tracked ] || fail "tracked file not copied"
[ -f "$tmp/copy/new.txt" ] || fail "new file not copied"
[ ! -e "$tmp/copy/ignored.txt" ] || fail "ignored file copied"
echo "copy_tree test passed"
