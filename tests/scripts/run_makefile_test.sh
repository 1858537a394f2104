#!/bin/sh
# The top Makefile, on a copy of the tree whose path holds a space: BUILD
# comes from make's command line only, never from the environment; make
# clean removes nothing outside the tree nor the tree itself; a configure
# that failed is run again by the next make (cmake is wrapped to fail once,
# and to skip the compiling, which is not the point here).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Settings of a make that runs this test must not reach the makes below.
unset MAKEFLAGS MFLAGS MAKELEVEL BUILD
tree="$tmp/with space/tree"
"$root/tests/shared/copy_tree.sh" "$root" "$tree"
fails=0
check() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: got '$1', want '$2'"; fails=1; fi
}
mk() { rc=0; make --no-print-directory -C "$tree" "$@" > "$tmp/out" 2>&1 || rc=$?; }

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
# survive: V the folder outside, B build/, O other/
while IFS='|' read -r build want keep; do
  fresh
  mk clean BUILD="$build"
  if [ "$want" = refused ]; then
    got=$rc:$(grep -c 'nothing removed' "$tmp/out" || true)
    want=2:1
  else
    got=$rc:$([ -e "$tree/$want" ] || echo gone):$([ -e "$tree/demo_output" ] || echo gone)
    want=0:gone:gone
  fi
  for k in $keep; do
    case $k in V) d=$victim;; B) d=$tree/build;; O) d=$tree/other;; esac
    [ -e "$d/file" ] || got="$got, $k lost"
  done
  check "$got" "$want" "make clean BUILD='$build'"
done <<CASES
other|other|V B
./other/|other|V B
$tree/other|other|V B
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
CASES
[ -f "$tree/Makefile" ] || { check "Makefile lost" "" "the tree survives make clean"; }

# --- configuring -------------------------------------------------------------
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

[ $fails -eq 0 ] && echo "Makefile test passed" || { echo "FAIL: Makefile test" >&2; exit 1; }
