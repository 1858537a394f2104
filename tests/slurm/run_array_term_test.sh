#!/bin/sh
# A task of running/gibbs_array.sh stopped by SIGTERM, as scancel, a time
# limit or a lost node stop it, in the middle of its chain: it ends at
# once, non-zero, and leaves no octave-workspace (Octave's dump on a
# signal) in the run folder nor in the folder it was started from. Runs
# the script as Slurm would, without Slurm.
#   tests/slurm/run_array_term_test.sh OCTAVE_MEX_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OCTAVE_MEX_DIR" >&2; exit 2; }
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
pid=
. "$top/scripts/on_exit.sh"
on_exit '[ -z "$pid" ] || kill -9 "$pid" 2> /dev/null || true
  rm -rf "$tmp"'
mkdir -p "$tmp/home" "$tmp/run" "$tmp/node"
export HOME="$tmp/home" OCTAVE_PATH="$mexdir" TMPDIR="$tmp/node"
fail=0
expect() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: '$1', not '$2'" >&2; fail=1; fi
}
# A chain far longer than the test: the signal comes in its middle.
octave-cli --norc --no-history --no-window-system --path "$top/tests/parallel" --eval "
  model = chain_model (); seeds = [3 5]; opts = struct ('sweeps', 5e6, 'thin', 1000);
  save ('-mat', fullfile ('$tmp/run', 'run.mat'), 'model', 'seeds', 'opts');"
(cd "$tmp/run" && SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=1 SLURM_SUBMIT_DIR="$tmp/run" \
  exec "$top/running/gibbs_array.sh") > "$tmp/log" 2>&1 &
pid=$!
# Once the task has written its chain's first piece.
n=0
until [ -e "$tmp/run/checkpoint/seed_5/chain_1_1.mat" ]; do
  sleep 0.05
  n=$((n + 1))
  if [ $n -ge 1200 ] || ! kill -0 "$pid" 2> /dev/null; then
    echo "FAIL: the task wrote no piece" >&2; cat "$tmp/log" >&2; exit 1
  fi
done
sleep 0.2
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -ne 0 ] && r=ok || r=no
expect $r ok "the task ends non-zero on SIGTERM (status $rc)"
expect "$(grep -c 'caught signal Terminated' "$tmp/log" || true)" 1 "Octave says it caught the signal"
expect "$(find "$tmp" -name 'octave-workspace*' | sed "s|^$tmp/||")" "" "no octave-workspace anywhere"
expect "$(ls "$tmp/run" | tr '\n' ' ')" "checkpoint run.mat " "the run folder holds only the task's checkpoint and run.mat"
exit $fail
