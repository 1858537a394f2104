#!/bin/sh
# gibbs_run on a machine too small for the whole history of its chains: in
# octave-cli with the stand-in sysinfo() preloaded, a machine of 60 MB,
# on which gibbs_chain refuses the whole chain of 40000 sweeps (164 MB).
# gibbs_run runs it in pieces with thinning, with a bound of 16 MB and with
# its default (larger than that machine), and the process's peak resident
# size, measured, grows by no more than the bound and what the same run in
# small pieces adds (what it keeps and the process's own work).
#   tests/run/run_memory_test.sh OCTAVE_MEX_DIR SYSINFO_SHIM
set -eu
[ $# -eq 2 ] || { echo "usage: $0 OCTAVE_MEX_DIR SYSINFO_SHIM" >&2; exit 2; }
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
. "$top/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir -p "$tmp/home"
# LD_PRELOAD splits its list at spaces: the shim is preloaded from here.
cp "$2" "$tmp/sysinfo_shim.so"
machine=60000000
export HOME="$tmp/home" RC_MEXDIR="$mexdir" RC_SEEDS=3 RC_SWEEPS=40000 RC_BURNIN=1000 \
  RC_THIN=100 RC_PEAK=1 RC_WHOLE=1 RC_PROGRESS=0
# run NAME=VALUE...: the calls with these settings besides the machine's,
# with a checkpoint folder of their own, whose piece files count the
# pieces. Without progress lines the pieces are cut by memory alone.
runs=0
run() {
  runs=$((runs + 1))
  spawn env -C "$tmp" LD_PRELOAD="$tmp/sysinfo_shim.so" STANDIN_SYSINFO="$machine 0 1" \
     MALLOC_MMAP_THRESHOLD_=131072 RC_CHECKPOINT="$tmp/checkpoint_$runs" "$@" \
     timeout 120 octave-cli --norc --no-history --no-window-system "$here/run_calls.m" > "$tmp/out" 2>&1 ||
    { echo "FAIL: the run ended with status $?" >&2; cat "$tmp/out" >&2; exit 1; }
}
line() { sed -n "s/^$1 //p" "$tmp/out"; }
pieces() { find "$tmp/checkpoint_$runs" -name 'chain_1_*.mat' | wc -l; }
fail=0
expect() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: '$1', not '$2'" >&2; fail=1; fi
}
# shellcheck disable=SC2059
refusal() { printf "gibbs_chain: $("$top/tests/shared/fixed_message.sh" gibbs_chain memory)" "$1" "$2"; }
# within BYTES BOUND WHAT: BYTES is at most BOUND, the growth of the
# same run in pieces of 100 sweeps (what the run keeps and the process's
# own work around the pieces) and 1 MiB, and at least half of BOUND. The
# MiB is the spread of the process's own part from one session to the
# next (up to 0.8 MB seen here); a piece that held its draws twice, or a
# previous piece's with it, or its trace's work whole, is 6 MB and more
# over.
within() {
  [ "$1" -le $(($2 + base + 1048576)) ] && [ "$1" -ge $(($2 / 2)) ] && r=ok || r=no
  expect $r ok "$3: $1 bytes, within $(($2 / 2)) to $2 + $base + 1048576"
}

# D + K = 205 values a sweep, 20 bytes each at a call's peak in Octave.
# The C library's allocator is held to map every large block apart (as it
# does at first, before it moves its threshold), so that a block freed is
# given back and the peak is that of the blocks held at once.
run RC_MEMORY=$((20 * 205 * 100))
base=$(line peak)
echo "pieces of 100 sweeps: the peak grew by $base bytes, $(line kept) of them kept"
bound=16000000
run RC_MEMORY=$bound RC_COMPARE=1
expect "$(line whole:)" "$(refusal $((20 * 205 * 40000)) $machine)" "the whole chain is refused on this machine"
expect "$(pieces)" 11 "a bound of $bound bytes runs 11 pieces"
within "$(line peak)" $bound "the peak grew by at most the bound and that"
expect "$(tail -n 1 "$tmp/out")" same "the result is that of a run in pieces it could take whole"

# The default is more than this machine: the first piece, refused before
# it draws, is run again at half of what the machine has.
run RC_MEMORY=2^28
# floor(60e6 / 2 / 4100) = 7317 sweeps a piece
expect "$(pieces)" 6 "the default runs pieces of half the machine, 6 of them"
within "$(line peak)" $((machine / 2)) "the peak grew by at most half the machine and that"
exit $fail
