#!/bin/sh
# A gibbs_run call with a checkpoint folder, its octave-cli process killed
# with SIGKILL in the middle of a piece, and the same call started again:
# it goes on from the last piece written, not from the start, and ends with
# the result of a run never stopped, bit for bit.
#   tests/run/run_kill_test.sh OCTAVE_MEX_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OCTAVE_MEX_DIR" >&2; exit 2; }
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
pid=
. "$here/../../scripts/on_exit.sh"
# The run is ours to stop on every way out: the subshell of `&`, and the
# process group of timeout under it (timeout leads one of its own, with
# octave-cli in it).
on_exit '[ -z "$pid" ] || { g=$(pgrep -P "$pid" -x timeout) && kill -9 -- "-$g"; kill -9 "$pid"; } 2> /dev/null || true
  rm -rf "$tmp"'
mkdir -p "$tmp/home"
export HOME="$tmp/home" RC_MEXDIR="$mexdir" RC_SEEDS="[4 9]" RC_SWEEPS=20000 RC_BURNIN=150 \
  RC_THIN=9 RC_CHECKPOINT="$tmp/checkpoint"
# Pieces of 2000 sweeps, ten a chain, of about a tenth of a second each.
export RC_MEMORY=$((20 * 205 * 2000))
run() { (cd "$tmp" && exec timeout 120 octave-cli --norc --no-history --no-window-system "$here/run_calls.m"); }

fail=0
expect() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: '$1', not '$2'" >&2; fail=1; fi
}

run > "$tmp/first" 2>&1 &
pid=$!
# Stopped once chain 2 has written its second piece and said so, part way
# into a later one (waiting for the line, not only the piece's file, which
# comes before it: on a loaded machine the kill could land between them).
waited=0
until [ -e "$tmp/checkpoint/chain_2_2.mat" ] && [ "$(grep -c 'chain 2 of 2' "$tmp/first" || true)" -ge 2 ]; do
  sleep 0.02
  waited=$((waited + 1))
  if [ $waited -ge 3000 ] || ! kill -0 $pid 2>/dev/null; then
    echo "FAIL: the first run wrote no second piece of chain 2" >&2; cat "$tmp/first" >&2; exit 1
  fi
done
sleep 0.05
# The octave-cli process itself, under timeout, under the subshell of `&`.
group=$(pgrep -P $pid -x timeout || true)
victim=$([ -z "$group" ] || pgrep -P "$group" -x octave-cli || true)
[ -n "$victim" ] || { echo "FAIL: no octave-cli of the first run to kill" >&2; exit 1; }
kill -9 "$victim"
wait $pid || true
pid=
expect "$(pgrep -g "$group" || true)" "" "no process of the first run is left once its octave-cli is killed"
last=$(grep -c 'chain 2 of 2' "$tmp/first" || true)
[ "$last" -ge 2 ] && [ "$last" -lt 10 ] && r=ok || r=no
expect $r ok "the first run was stopped in chain 2, after $last of its 10 progress lines"

RC_COMPARE=1 run > "$tmp/second" 2>&1 || { echo "FAIL: the second run failed" >&2; cat "$tmp/second" >&2; exit 1; }
expect "$(grep -c 'chain 1 of 2' "$tmp/second" || true)" 0 "the second run does not run chain 1 again"
first=$(sed -n 's/^gibbs_run: chain 2 of 2 (seed 9): \([0-9]*\) of 20000 sweeps.*/\1/p' "$tmp/second" | head -n 1)
[ -n "$first" ] && [ "$first" -gt 2000 ] && r=ok || r=no
expect $r ok "it takes chain 2 up after its pieces written (its first line: $first sweeps)"
expect "$(tail -n 1 "$tmp/second")" same "and ends with the result of a run never stopped"
exit $fail
