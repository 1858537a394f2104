#!/bin/sh
# make demo, which runs make_mex and then the demo, and make package, from a
# copy of the tree whose path holds a space, quotes, $(...) and backquotes,
# running nothing from it; the lines make demo prints are
# counted against docs/demo.md, which gives the counts; make package stops
# at a step that fails, naming it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
unset MAKEFLAGS MFLAGS MAKELEVEL
# Every character a shell reads as syntax: a command in the path runs
# nowhere (its mark, a file named PWN, must never appear).
tree="$tmp/with space, 'quotes\" \$(touch PWN) \`touch PWN\`/clone"
"$root/tests/shared/copy_tree.sh" "$root" "$tree"
mkdir -p "$tmp/home"
export HOME="$tmp/home"
fails=0
check() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: got '$1', want '$2'"; fails=1; fi
}

rc=0
make --no-print-directory -C "$tree" demo > "$tmp/demo.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || cat "$tmp/demo.log"
check "$rc" 0 "make demo from a path with a space, quotes and commands"
for f in cdf_remap_before cdf_remap_after cdf_remap_curves gibbs_chain similarity many_chains ranks; do
  check "$(head -c 4 "$tree/demo_output/$f.png" 2>/dev/null | tail -c 3)" "PNG" "make demo wrote demo_output/$f.png"
done
for n in $(awk '$1 == "mex" {print $2}' "$tree/deliverables.txt"); do
  [ -f "$tree/build/demo/$n.mex" ] && [ -f "$tree/build/demo/$n.m" ] || check "missing" "" "make_mex wrote $n"
done

# The counts of docs/demo.md: a built line for each MEX-file of the
# manifest and the addpath line, then "the demo's own N lines".
doc=$(tr '\n' ' ' < "$root/docs/demo.md")
doc_own=$(echo "$doc" | sed -n "s/.*the demo's own \([0-9]*\) lines.*/\1/p")
mex_count=$(awk '$1 == "mex"' "$tree/deliverables.txt" | wc -l)
build_lines=$(sed -n '/^add the folder to the path/{=;q;}' "$tmp/demo.log")
check "$build_lines" "$((mex_count + 1))" "make demo's build output: a line for each MEX-file and the addpath line"
check "$(grep -c '^built ' "$tmp/demo.log")" "$mex_count" "make demo's built lines against the manifest"
check "$(($(wc -l < "$tmp/demo.log") - build_lines))" "${doc_own:-none}" "the demo's own lines against docs/demo.md"

rc=0
make --no-print-directory -C "$tree" package > "$tmp/package.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || cat "$tmp/package.log"
check "$rc:$(tar -tzf "$tree"/build/package/*.tar.gz | grep -c '/src/help/.*[.]m$')" \
      "0:$mex_count" "make package from that path"

# A step that fails stops make package, naming the step, and leaves no
# archive: the tree lacking one file a step copies.
# the file removed | the step named
while IFS='|' read -r file step; do
  rm -rf "$tree/build/package"
  mv "$tree/$file" "$tmp/moved"
  rc=0
  make --no-print-directory -C "$tree" package > "$tmp/package.log" 2>&1 || rc=$?
  mv "$tmp/moved" "$tree/$file"
  check "$rc:$(grep -cx "make_package: $step failed" "$tmp/package.log" || true):$(ls "$tree/build/package" 2> /dev/null | wc -l)" \
        "2:1:0" "make package without $file stops at: $step"
done <<CASES
octave/demo_mex.m|copying demo_mex.m
LICENSE|copying the licence
octave/help/softmax.m|copying the help file of softmax
CASES

check "$(find "$tmp" -name PWN; [ ! -e PWN ] || echo PWN here)" "" "no command in the tree's path ran"

[ $fails -eq 0 ] && echo "make demo test passed" || { echo "FAIL: make demo test" >&2; exit 1; }
