#!/bin/sh
# The drop-in folder for R14 as make dist writes it:
#   tests/r14/test_dist.sh MEXDIR NAME...
# packs MEXDIR twice and checks: one glnx86 tarball, the same bytes both
# times, fixed owner; one folder holding each NAME's .mexglx (the very
# bytes of MEXDIR) and help file, the manifest's M functions,
# mex_selftest.m and the README made of
# its three parts; no R14-foreign syntax in any .m file of it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 MEXDIR NAME..." >&2; exit 2; }
mexdir=$1; shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$root/packaging/glnx86/make_dist.sh" "$mexdir" "$tmp/one" > /dev/null
sleep 1   # staged copies now carry other times; the archive must not
"$root/packaging/glnx86/make_dist.sh" "$mexdir" "$tmp/two" > /dev/null
archives=$(cd "$tmp/one" && ls)
[ "$(echo "$archives" | wc -l)" -eq 1 ] || fail "more than one file in the output: $archives"
case "$archives" in
  *glnx86*.tar.gz) ;;
  *) fail "the archive name $archives does not say glnx86" ;;
esac
cmp -s "$tmp/one/$archives" "$tmp/two/$archives" || fail "two runs gave different archives"
echo "ok: $archives, the same bytes from two runs"

folder=${archives%.tar.gz}
mfiles=$(awk '$1 == "mfile" {print $2 "=" $3}' "$root/deliverables.txt")
expected=$( { echo "$folder/"; echo "$folder/README"; echo "$folder/mex_selftest.m"
              for n in "$@"; do echo "$folder/$n.m"; echo "$folder/$n.mexglx"; done
              for p in $mfiles; do echo "$folder/${p%%=*}.m"; done; } | LC_ALL=C sort)
got=$(tar tzf "$tmp/one/$archives")
if [ "$got" != "$expected" ]; then
  printf '%s\n' "$expected" > "$tmp/expected"
  echo "$got" | diff - "$tmp/expected" >&2 || true
  fail "file list"
fi
echo "ok: file list"
owners=$(tar tvzf "$tmp/one/$archives" | awk '{print $2}' | sort -u)
[ "$owners" = "0/0" ] || fail "owners are not 0/0: $owners"

tar xzf "$tmp/one/$archives" -C "$tmp"
for n in "$@"; do
  cmp -s "$mexdir/$n.mexglx" "$tmp/$folder/$n.mexglx" || fail "$n.mexglx is not the built file"
  cmp -s "$root/octave/help/$n.m" "$tmp/$folder/$n.m" || fail "$n.m is not the help file"
done
for p in $mfiles; do
  cmp -s "$root/${p#*=}" "$tmp/$folder/${p%%=*}.m" || fail "${p%%=*}.m is not ${p#*=}"
done
cmp -s "$root/packaging/glnx86/mex_selftest.m" "$tmp/$folder/mex_selftest.m" || fail "mex_selftest.m differs"
{ cat "$root/packaging/glnx86/README.head"; echo; cat "$root/docs/choices.md"; echo; cat "$root/docs/random-numbers.md"; } \
  | cmp -s - "$tmp/$folder/README" || fail "README is not the R14 header, the choices and the random-number note"
echo "ok: contents"
"$root/tests/r14/check_r14_syntax.sh" "$tmp/$folder"
echo "ok: R14 syntax in every .m file of the folder"
