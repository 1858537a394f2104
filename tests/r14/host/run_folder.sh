#!/bin/sh
# The R14 folder in a real 32-bit interpreter: Octave in the i386 root
# of make_root.sh, loading the shipped .mexglx files through our forwarding
# libmx.so, libmex.so and libmat.so (forward_host.cpp).
#   tests/r14/host/run_folder.sh ROOT LIBDIR MEXDIR
# packs MEXDIR as make r14 does, unpacks the tarball in ROOT and, in
# octave-cli there, runs the folder's mex_selftest and `test NAME` for the
# help file of every .mexglx in it; passes when all pass and the folder is
# still what the tarball holds.
#   tests/r14/host/run_folder.sh --broken ROOT LIBDIR MEXDIR CASE=FILE...
# puts each FILE (a .mexglx built with the fault CASE of
# tests/r14/mutants.txt) in place of its function's file in a fresh copy,
# and passes only when mex_selftest stops at the check the case names.
#   tests/r14/host/run_folder.sh --refused ROOT LIBDIR MEXDIR FILE VERSION
# adds FILE, a .mexglx that asks for host libraries of version VERSION, and
# passes only when Octave refuses to load it for that version.
#   tests/r14/host/run_folder.sh --memory ROOT LIBDIR MEXDIR
# calls the shipped gibbs_chain with chains beyond the 32-bit address space
# and just within it: the first is refused with its figures before the
# generator moves, the second passes that check and ends with the host's
# out-of-memory error; the session goes on after both.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
. "$top/scripts/on_exit.sh"
mode=pass
case "${1:-}" in --broken|--refused|--memory) mode=${1#--}; shift ;; esac
[ $# -ge 3 ] || { echo "usage: $0 [--broken|--refused|--memory] ROOT LIBDIR MEXDIR [ARGS...]" >&2; exit 2; }
root=$1 libdir=$2 mexdir=$3
shift 3
[ -f "$root/.stamp" ] || { echo "FAIL: no i386 root in $root (tests/r14/host/make_root.sh makes it)" >&2; exit 1; }

# Readers share the root; a rebuild of it waits for them.
exec 9> "$root.lock"
flock -s 9
run=$(mktemp -d "$root/tmp/folder.XXXXXX")
on_exit 'rm -rf "$run"'
inside=${run#"$root"}
"$top/packaging/r14/make_r14.sh" "$mexdir" "$run/dist" > /dev/null
tarball=$(ls "$run"/dist/*-r14.tar.gz)
folder=$(basename "$tarball" .tar.gz)
mkdir "$run/lib" "$run/home"
cp "$libdir/libmx.so" "$libdir/libmex.so" "$libdir/libmat.so" "$run/lib/"

# NAME.mexglx is what R14 loads; Octave looks for NAME.mex. A folder of
# links beside the unpacked one gives both names and leaves it unchanged.
# unpack COPY: the tarball unpacked in $run/COPY, its link folder $run/COPY/view.
unpack() {
  mkdir "$run/$1"
  tar -xzf "$tarball" -C "$run/$1"
  mkdir "$run/$1/view"
  for f in "$run/$1/$folder"/*; do
    b=$(basename "$f")
    ln -s "../$folder/$b" "$run/$1/view/$b"
    case "$b" in *.mexglx) ln -s "../$folder/$b" "$run/$1/view/${b%.mexglx}.mex" ;; esac
  done
}

# octave COPY CODE: runs CODE in the root's octave-cli with COPY's folder on
# the path; output in $run/out. 32-bit Octave's sizes are ints, as R14's,
# unless it was built with 64-bit indexing. Interrupted, the script kills
# it with the session spawn gives it, which chroot does not leave.
octave() {
  spawn chroot "$root" env -i PATH=/usr/bin:/bin HOME="$inside/home" LD_LIBRARY_PATH="$inside/lib" \
    octave-cli --norc --no-history --no-window-system --eval \
    "if __octave_config_info__ ('ENABLE_64'), error ('this Octave has 64-bit sizes'); end
     cd ('$inside/home'); addpath ('$inside/$1/view'); $2" > "$run/out" 2>&1
}

fail() { cat "$run/out" >&2; echo "FAIL: $*" >&2; exit 1; }

case $mode in
pass)
  unpack folder
  names=""
  code="mex_selftest;"
  # test_of NAME: runs the test blocks of NAME.m, which must have some.
  test_of() {
    names="$names $1"
    code="$code [p, t] = test ('$1'); printf ('test $1: %d of %d passed\n', p, t);
          if p ~= t || t == 0, error ('test $1 failed'); end;"
  }
  for mex in "$run/folder/$folder"/*.mexglx; do
    n=$(basename "$mex" .mexglx)
    [ -f "$run/folder/$folder/$n.m" ] || { echo "FAIL: no help file $n.m beside $n.mexglx" >&2; exit 1; }
    test_of "$n"
  done
  [ -n "$names" ] || { echo "FAIL: no .mexglx in $folder" >&2; exit 1; }
  # The other .m files are the self-test and the manifest's M functions.
  # One line, so that every name has a space on either side.
  mfiles=$(awk '$1 == "mfile" {printf "%s ", $2}' "$top/deliverables.txt")
  for m in "$run/folder/$folder"/*.m; do
    n=$(basename "$m" .m)
    [ "$n" = mex_selftest ] || [ -f "$run/folder/$folder/$n.mexglx" ] && continue
    case " $mfiles " in
      *" $n "*) test_of "$n" ;;
      *) echo "FAIL: help file $n.m without $n.mexglx" >&2; exit 1 ;;
    esac
  done
  octave folder "$code" || fail "the folder's tests in 32-bit Octave"
  cat "$run/out"
  grep -q '^mex_selftest: all [0-9]* checks passed' "$run/out" || fail "no pass line of mex_selftest"
  # The tests ran on the tarball's own files, and changed none of them.
  tar -C "$run/folder" -dzf "$tarball" || { echo "FAIL: the unpacked folder changed" >&2; exit 1; }
  echo "ok: $folder in 32-bit Octave:$names"
  ;;
broken)
  [ $# -ge 1 ] || { echo "usage: $0 --broken ROOT LIBDIR MEXDIR CASE=FILE..." >&2; exit 2; }
  failed=0
  for pair in "$@"; do
    c=${pair%%=*} file=${pair#*=}
    row=$(grep "^$c|" "$top/tests/r14/mutants.txt") || { echo "FAIL: no case $c" >&2; exit 1; }
    fn=$(echo "$row" | cut -d'|' -f2)
    expected=$(echo "$row" | cut -d'|' -f5)
    unpack "$c"
    cmp -s "$file" "$run/$c/$folder/$fn.mexglx" && { echo "FAIL: $c: $file is the shipped $fn" >&2; exit 1; }
    cp "$file" "$run/$c/$folder/$fn.mexglx"
    if octave "$c" "mex_selftest"; then
      cat "$run/out" >&2; echo "FAIL: $c: mex_selftest passed with a faulty $fn" >&2; failed=1
    elif grep -q "mex_selftest: check failed: $expected\$" "$run/out"; then
      echo "ok: $c: $(grep -o 'check failed: .*' "$run/out")"
    else
      cat "$run/out" >&2; echo "FAIL: $c: expected the check '$expected' to fail" >&2; failed=1
    fi
  done
  [ "$failed" = 0 ] || exit 1
  echo "all $# faulty .mexglx files caught by mex_selftest in 32-bit Octave"
  ;;
refused)
  [ $# -eq 2 ] || { echo "usage: $0 --refused ROOT LIBDIR MEXDIR FILE VERSION" >&2; exit 2; }
  unpack folder
  n=$(basename "$1" .mexglx)
  cp "$1" "$run/folder/view/$n.mex"
  # The shipped softmax loads in the same session, so only the version is at fault.
  if octave folder "y = softmax ([1 2]); disp ('shipped softmax loaded'); y = $n ([1 2]); disp (y)"; then
    fail "$n was loaded although it asks for version $2"
  fi
  grep -q '^shipped softmax loaded' "$run/out" || fail "the shipped softmax did not load"
  grep -q "version \`$2' not found" "$run/out" || fail "$n was not refused for its version $2"
  cat "$run/out"
  echo "ok: a .mexglx asking for version $2 is refused"
  ;;
memory)
  unpack folder
  # tests/memory/memory_calls.m: the help's example model, D = 6 and K = 3,
  # 108 bytes a sweep where the host takes the results without a copy, as
  # R14 does; after the first call, the chain of a fresh session wherever
  # the first call drew nothing.
  cp "$top/tests/memory/memory_calls.m" "$run/home/"
  # call SAMPLES: the first call, then the chain of 10 sweeps.
  call() {
    octave folder "setenv ('MC_SAMPLES', '$1'); memory_calls" ||
      fail "32-bit Octave ended with samples = $1"
  }
  line() { sed -n "s/^$1 //p" "$run/out"; }
  call 0
  fresh=$(line chain)
  [ "$(printf %s "$fresh" | wc -c)" -eq 90 ] || fail "no chain of a fresh session"
  format=$("$top/tests/shared/fixed_message.sh" gibbs_chain memory)

  # 1e8 sweeps: 10.8e9 bytes, beyond any 32-bit process.
  call 1e8
  got=$(line error)
  room=$(printf %s "$got" | sed -n 's/.* at most \([0-9]*\) are available$/\1/p')
  # shellcheck disable=SC2059
  [ -n "$room" ] && [ "$got" = "gibbs_chain: $(printf "$format" 10800000000 "$room")" ] ||
    fail "1e8 sweeps were not refused with the memory message"
  [ "$room" -le 4294967296 ] || fail "a 32-bit process offered $room bytes"
  [ "$(line chain)" = "$fresh" ] || fail "the refused call moved the generator"
  echo "ok: refused in 32-bit Octave: $got; the next chain is a fresh session's"

  # 39768215 sweeps: 4294967220 bytes, within 4 GiB, so the check lets the
  # call through where the machine has the memory, and the address space,
  # which Octave shares, runs out first.
  if [ "$room" -lt 4294967220 ]; then
    echo "ok: skipped the call just within the address space: this machine offers $room bytes"
    exit 0
  fi
  call 39768215
  got=$(line error)
  case "$got" in
    "") fail "a chain of 4294967220 bytes ran in a 32-bit process" ;;
    "gibbs_chain: this call needs"*) fail "the check refused a call within the address space: $got" ;;
  esac
  [ -n "$(line chain)" ] || fail "the session did not go on after the host's out-of-memory error"
  echo "ok: within the address space, the host's own error: $got; the session goes on"
  ;;
esac
