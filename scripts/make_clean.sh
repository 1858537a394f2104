#!/bin/sh
# What `make clean` runs: removes the build folder and demo_output/ of the
# tree this script is in, wherever make was started:
#   scripts/make_clean.sh BUILD
# A relative BUILD is taken from the tree's top. Removes nothing, and says
# why, when BUILD is the tree or holds it, lies outside it, is or holds
# git's own folder, or holds a file git tracks. Where git cannot say what
# it tracks (no git, or a tree that is no checkout of its own, such as an
# unpacked source archive), only the tree's build/ and demo_output/ are
# removed. The last part of BUILD is kept as written, so that a build
# folder that is a symbolic link loses the link, not what it points to.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 BUILD" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd -P)
given=$1
nl='
'
refuse() { echo "make clean: $*; nothing removed" >&2; exit 1; }

build=$given
case "$build" in /*) ;; *) build=$top/$build ;; esac
while :; do case "$build" in */) build=${build%/} ;; *) break ;; esac; done
base=$(basename -- "$build")
dir=$(realpath -m -- "$(dirname -- "$build")")
case "$base:$dir/" in .:*|..:*|:*) refuse "BUILD=$given is not a folder inside $top" ;;
  *:"$top"/*) ;;
  *) refuse "BUILD=$given is not a folder inside $top" ;;
esac
target=$dir/$base

# git -C top, told that top is safe to read, as a clone of another user's.
g() { git -c safe.directory="$top" -C "$top" --literal-pathspecs "$@"; }
checkout=""
if command -v git > /dev/null 2>&1 && [ "$(g rev-parse --show-toplevel 2> /dev/null)" = "$top" ]; then
  checkout=yes
  gitdir=$(g rev-parse --absolute-git-dir)
  common=$(cd "$top" && cd "$(g rev-parse --git-common-dir)" && pwd -P)
fi

# check PATH NAME: refuses to remove PATH (NAME, as the user gave it).
check() {
  if [ -z "$checkout" ]; then
    case "$1" in "$top/build"|"$top/demo_output") return 0 ;; esac
    refuse "$top is no git checkout (or git is missing), so nothing tells its sources from what make made;" \
      "make clean removes only build/ and demo_output/ there, not $2"
  fi
  rel=${1#"$top"/}
  for d in "$gitdir" "$common"; do
    case "$d/" in "$1"/*) refuse "$2 holds git's own folder $d" ;; esac
  done
  case "/$rel/" in */.git/*) refuse "$2 is or lies in a folder named .git" ;; esac
  # Whole, so that a failing git stops the script rather than pass for an
  # empty list.
  tracked=$(g ls-files -- "$rel")
  [ -z "$tracked" ] || refuse "$2 holds files git tracks, such as ${tracked%%"$nl"*}"
}
check "$target" "BUILD=$given"
check "$top/demo_output" "$top/demo_output"
echo "removing $target and $top/demo_output"
rm -rf -- "$target" "$top/demo_output"
