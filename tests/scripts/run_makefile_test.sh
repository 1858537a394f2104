#!/bin/sh
# The top Makefile, on a copy of the tree whose path holds a space, quotes,
# $(...) and backquotes (running nothing from it: the targets that need
# CMake refuse such a path, and are tried in a copy whose path holds only a
# space), made a git checkout of its own: BUILD comes from make's command line only, never
# from the environment, and holds no space, quote or other syntax; make
# clean removes nothing outside the tree nor the tree itself nor what git
# tracks, wherever it is run from, and where git cannot tell (no checkout,
# no git) only build/; every other target runs only in the tree's folder;
# a configure that failed is run again by the next
# make (cmake is wrapped to fail once, and to skip the compiling, which is
# not the point here).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
# Settings of a make that runs this test must not reach the makes below.
unset MAKEFLAGS MFLAGS MAKELEVEL BUILD
# Every character a shell reads as syntax: a command in the path runs
# nowhere (its mark, a file named PWN, must never appear).
tree="$tmp/with space, 'quotes\" \$(touch PWN) \`touch PWN\`/tree"
"$root/tests/shared/copy_tree.sh" "$root" "$tree"
git -C "$tree" init -q
git -C "$tree" add -A
fails=0
check() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: got '$1', want '$2'"; fails=1; fi
}
# make ARGS in the current folder; mk ARGS in the tree.
make_here() { rc=0; make --no-print-directory "$@" > "$tmp/out" 2>&1 || rc=$?; }
mk() { make_here -C "$tree" "$@"; }

# --- make clean --------------------------------------------------------------
victim="$tmp/victim"
fresh() {   # the folders make clean may or may not remove, each with a file
  for d in "$victim" "$tree/build" "$tree/other" "$tree/demo_output"; do
    mkdir -p "$d" && touch "$d/file"
  done
}
fresh
BUILD=$victim mk clean
check "$rc:$([ -e "$victim/file" ] && echo kept):$([ -e "$tree/build" ] || echo gone)" "0:kept:gone" \
      "BUILD from the environment is ignored: make clean removes build/"
fresh
BUILD=$victim mk -e clean
check "$rc:$([ -e "$victim/file" ] && echo kept):$([ -e "$tree/build/file" ] && echo kept)" "2:kept:kept" \
      "make -e, which would take BUILD from the environment, is refused"
mkdir -p "$tree/sub"
ln -s "$victim" "$tree/link"
ln -s "$tmp" "$tree/sub/up"
# BUILD on the command line | what it removes (or "refused") | what must
# survive: V the folder outside, B build/, O other/, G the sources in
# gibbs/, R the repository (git status works), N no command run from
# BUILD's text. A refusal removes nothing
# and says so; one in make itself (of a BUILD no recipe may see) does
# nothing at all.
# cases [-f MAKEFILE]: runs the table on stdin through make clean, in the
# tree or, with -f, in the current folder.
cases() {
  while IFS='|' read -r build want keep; do
    fresh
    if [ $# -gt 0 ]; then make_here "$@" clean BUILD="$build"; else mk clean BUILD="$build"; fi
    if [ "$want" = refused ]; then
      got=$rc:$(grep -c -e 'nothing removed$' -e 'nothing done\.  Stop\.$' "$tmp/out" || true)
      want=2:1
    else
      got=$rc:$([ -e "$tree/$want" ] || echo gone):$([ -e "$tree/demo_output" ] || echo gone)
      want=0:gone:gone
    fi
    for k in $keep; do
      case $k in
        V) [ -e "$victim/file" ] ;;
        B) [ -e "$tree/build/file" ] ;;
        O) [ -e "$tree/other/file" ] ;;
        G) [ -f "$tree/gibbs/gibbs_chain.cpp" ] ;;
        R) git -C "$tree" status --short > /dev/null 2>&1 ;;
        N) [ ! -e "$tmp/ran" ] ;;
      esac || got="$got, $k lost"
    done
    check "$got" "$want" "make $* clean BUILD='$build'"
  done
}
cases <<CASES
other|other|V B G R
./other/|other|V B G R
$tree/other|refused|V B O
link|link|V B
link/|link|V B
$victim|refused|V B O
../../victim|refused|V B
sub/up/victim|refused|V B
.|refused|B O
build/..|refused|B O
$tree|refused|B O
..|refused|B O
|refused|B O
.git|refused|B O R
.git/|refused|B O R
./.git/objects|refused|B O R
gibbs|refused|B O G
gibbs/|refused|B O G
sub/../gibbs|refused|B O G
docs|refused|B O
it's|refused|B O V
a b|refused|B O
build other|refused|B O
$victim other|refused|V B O
\$(shell touch $tmp/ran)|refused|B O N
x\`touch $tmp/ran\`|refused|B O N
CASES
# From another folder, holding a build/ and a demo_output/ of its own.
mkdir -p "$tmp/elsewhere"
(cd "$tmp/elsewhere" && cases -f "$tree/Makefile"; exit $fails) <<CASES || fails=1
build|build|V O G R
other|other|V B G R
gibbs|refused|B O G
.git|refused|B O R
CASES
for own in build demo_output; do
  mkdir -p "$tmp/elsewhere/$own" && touch "$tmp/elsewhere/$own/thesis.tex"
  fresh
  rc=0; (cd "$tmp/elsewhere" && make_here -f "$tree/Makefile" clean; exit $rc) || rc=$?
  check "$rc:$([ -e "$tmp/elsewhere/$own/thesis.tex" ] && echo kept):$([ -e "$tree/build" ] || echo gone)" "0:kept:gone" \
        "make -f TREE/Makefile clean elsewhere keeps that folder's $own/ and removes the tree's build/"
done
# Every other target runs only in the tree's own folder, and from
# elsewhere does nothing: it would take that folder for the tree.
for target in build test package r14 ""; do
  rm -rf "$tmp/elsewhere" && mkdir "$tmp/elsewhere"
  rc=0; (cd "$tmp/elsewhere" && make_here -f "$tree/Makefile" $target; exit $rc) || rc=$?
  check "$rc:$(grep -c 'only from its own folder' "$tmp/out" || true):$(ls -A "$tmp/elsewhere")" "2:1:" \
        "make -f TREE/Makefile ${target:-(the default)} from another folder is refused and writes nothing"
done
rc=0; (cd "$tree" && make_here -f "$tree/Makefile" -n deps; exit $rc) || rc=$?
check "$rc" 0 "make -f TREE/Makefile in the tree runs"

# Where git cannot tell what it tracks, only build/ and demo_output/ go:
# no checkout (as an unpacked source archive), or no git.
mv "$tree/.git" "$tmp/dotgit"
cases <<CASES
build|build|V O G
other|refused|V B O
gibbs|refused|B O G
CASES
mv "$tmp/dotgit" "$tree/.git"
mkdir "$tmp/nogit"
printf '#!/bin/sh\necho "git: not found" >&2\nexit 127\n' > "$tmp/nogit/git"
chmod +x "$tmp/nogit/git"
PATH="$tmp/nogit:$PATH" cases <<CASES
build|build|V O G
other|refused|V B O
CASES
[ -f "$tree/Makefile" ] || { check "Makefile lost" "" "the tree survives make clean"; }

# --- BUILD in the other targets -------------------------------------------
# A BUILD with a space or a quote is refused before any recipe runs, so none
# writes beside it (a space once split it in two) or runs what it holds.
for target in package r14 build bench demo test test-slurm-scale fuzz; do
  for build in "$tmp/sp ace" "$tmp/it's" "$tmp/x\$(shell touch $tmp/ran)"; do
    mk "$target" BUILD="$build"
    check "$rc:$(grep -c 'nothing done\.  Stop\.$' "$tmp/out" || true):$(ls -d "$tmp/sp" "$tmp/it"* "$tmp/x"* "$tmp/ran" 2> /dev/null | wc -l)" \
          "2:1:0" "make $target BUILD='$build' is refused and writes nothing"
  done
done

# --- the targets that go through CMake, in this tree -------------------------
# CMake cannot build here: they refuse the tree's path before anything runs.
for target in build test bench fuzz r14 ""; do
  rm -rf "$tree/build"
  mk $target
  check "$rc:$(grep -c "the clone's path holds a quote.*nothing done\.  Stop\.$" "$tmp/out" || true):$(ls "$tree/build" 2> /dev/null | wc -l)" \
        "2:1:0" "make ${target:-(the default)} in a tree whose path holds quotes is refused and writes nothing"
done

# --- configuring -------------------------------------------------------------
# In a copy whose path holds only a space, which CMake carries.
tree="$tmp/with space/plain"
"$root/tests/shared/copy_tree.sh" "$root" "$tree"
real_cmake=$(command -v cmake)
mkdir "$tmp/bin"
cat > "$tmp/bin/cmake" <<EOF
#!/bin/sh
echo "\$*" >> "$tmp/cmake.calls"
[ "\$1" = --build ] && exit 0
if [ -e "$tmp/fail_once" ]; then
  rm -f "$tmp/fail_once"
  exec "$real_cmake" "\$@" -DMEX_ARCH=none
fi
exec "$real_cmake" "\$@"
EOF
chmod +x "$tmp/bin/cmake"
configures() { grep -c -- "-B build/$1 " "$tmp/cmake.calls" || true; }
rm -rf "$tree/build"
touch "$tmp/fail_once" "$tmp/cmake.calls"
PATH="$tmp/bin:$PATH" mk build
check "$rc:$([ -f "$tree/build/i386/CMakeCache.txt" ] && echo cache)" "2:cache" \
      "a failed configure stops make build and leaves a CMakeCache.txt"
PATH="$tmp/bin:$PATH" mk build
[ "$rc" -eq 0 ] || cat "$tmp/out"
check "$rc:$(configures i386):$(configures x86_64):$(configures asan)" "0:2:1:1" \
      "the next make build configures that tree again"
PATH="$tmp/bin:$PATH" mk build
check "$rc:$(configures i386):$(configures x86_64):$(configures asan)" "0:2:1:1" \
      "a configured tree is not configured again"

check "$(find "$tmp" -name PWN; [ ! -e PWN ] || echo PWN here)" "" "no command in the tree's path ran"

[ $fails -eq 0 ] && echo "Makefile test passed" || { echo "FAIL: Makefile test" >&2; exit 1; }
