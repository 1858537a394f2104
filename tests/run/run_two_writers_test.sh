#!/bin/sh
# Two gibbs_run calls of two models started together on one checkpoint
# folder, again and again, each trial on a folder of its own and once more
# on the folder both left, and two calls of one model in pieces of two
# sizes: each call either is refused, as held by the other run or as a
# folder of another model, or returns its own model's chains, bit for
# bit; never the other's, nor an error of Octave's. Then
# two copies of one job-array task started together: one runs the seed,
# renewing its hold, the other waits for it (never taking it over) and
# ends with nothing to do, its result as the first wrote it.
#   tests/run/run_two_writers_test.sh OCTAVE_MEX_DIR [TRIALS]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 OCTAVE_MEX_DIR [TRIALS]" >&2; exit 2; }
mexdir=$(cd "$1" && pwd)
trials=${2:-6}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
pids=
. "$here/../../scripts/on_exit.sh"
on_exit 'for p in $pids; do kill -9 -- "-$p" 2> /dev/null || true; done; rm -rf "$tmp"'
mkdir -p "$tmp/home"
export HOME="$tmp/home" TR_MEXDIR="$mexdir"
# Each call in a process group of its own (setsid), killed whole on the way out.
start() {
  TR_MODEL=$1 TR_FOLDER=$2 TR_PIECE=${4:-150} setsid timeout 120 octave-cli --norc --no-history --no-window-system \
    "$here/two_runs.m" > "$3" 2>&1 < /dev/null &
  pids="$pids $!"
}

fail=0
held=0
other=0
ran=0
# Rounds 1 and 2: the two models on one folder; round 3: one model in
# pieces of two sizes on a folder of its own.
for t in $(seq 1 "$trials"); do
  for again in 1 2 3; do
    pids=
    folder="$tmp/folder$t"
    if [ $again = 3 ]; then
      folder="$tmp/pieces$t"
      start 1 "$folder" "$tmp/out$t.$again.1" 150
      start 1 "$folder" "$tmp/out$t.$again.2" 70
    else
      start 1 "$folder" "$tmp/out$t.$again.1"
      start 2 "$folder" "$tmp/out$t.$again.2"
    fi
    for p in $pids; do wait "$p" || true; done
    pids=
    for f in "$tmp/out$t.$again".*; do
      last=$(tail -n 1 "$f")
      case $last in
        same) ran=$((ran + 1)) ;;
        "refused: gibbs_run: the checkpoint folder $folder is held by another run (host "*", process "*", since "*"): wait for it to end, or name another folder")
          held=$((held + 1)) ;;
        "refused: gibbs_run: the checkpoint folder holds a run of another model")
          other=$((other + 1)) ;;
        *) echo "FAIL: trial $t, call $f: $last" >&2; cat "$f" >&2; fail=1 ;;
      esac
    done
  done
done
echo "ok: $((2 * 3 * trials)) calls: $ran with their own model's chains, $held refused as held, $other as of another model"
[ $ran -ge "$trials" ] || { echo "FAIL: fewer calls ran than trials" >&2; fail=1; }

root=$(cd "$here/../.." && pwd)
mkdir "$tmp/array"
TR_MODEL=1 TR_ARRAY="$tmp/array" spawn octave-cli --norc --no-history --no-window-system "$here/two_runs.m" > /dev/null
# A hold not renewed for a second would be taken over: the copy that
# runs renews it with every piece.
for copy in 1 2; do
  GIBBS_ARRAY_WAIT=1 SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=1 OCTAVE_PATH="$mexdir" setsid timeout 120 \
    sh "$root/running/gibbs_array.sh" "$tmp/array" > "$tmp/copy$copy" 2>&1 < /dev/null &
  pids="$pids $!"
done
status=0
for p in $pids; do wait "$p" || status=$?; done
pids=
if [ $status -ne 0 ]; then cat "$tmp/copy1" "$tmp/copy2" >&2; echo "FAIL: a copy of the task failed" >&2; fail=1; fi
runs=$(cat "$tmp/copy1" "$tmp/copy2" | grep -c 'seed 8 (task 2) started' || true)
done_already=$(cat "$tmp/copy1" "$tmp/copy2" | grep -c 'seed 8 (task 2) already done' || true)
taken=$(cat "$tmp/copy1" "$tmp/copy2" | grep -c 'taken over' || true)
if [ "$runs" = 1 ] && [ "$done_already" = 1 ] && [ "$taken" = 0 ]; then
  echo "ok: of two copies of one task one ran the seed, the other found its result made"
else
  cat "$tmp/copy1" "$tmp/copy2" >&2; echo "FAIL: two copies of one task: $runs ran, $done_already found it done" >&2; fail=1
fi
last=$(TR_MODEL=1 TR_ARRAY="$tmp/array" TR_COMPARE=1 spawn octave-cli --norc --no-history --no-window-system "$here/two_runs.m" | tail -n 1)
[ "$last" = same ] && echo "ok: its result is the seed's chain" || { echo "FAIL: the task's result: $last" >&2; fail=1; }
[ $fail = 0 ] || exit 1
echo "two writers test passed"
