#!/bin/sh
# The Slurm row of make bench's many-chains table: 8 seeded chains as a job
# array (running/gibbs_array.sh) on the Slurm test's cluster of two nodes
# (tests/slurm/slurm_net.sh), from submission to the last result file,
# against the same 8 tasks run one after another in one octave-cli on the
# same machine. Each is the fastest of ROUNDS rounds. Needs root:
#   bench/bench_slurm.sh OCTAVE_MEX_DIR [ROUNDS]
set -eu
mexdir=$(cd "$1" && pwd)
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/on_exit.sh"
. "$root/tests/shared/netns.sh"
. "$root/tests/slurm/slurm_net.sh"
slurm_init gb
slurm_up
export OCTAVE_PATH="$mexdir"
sweeps=60000
octave() {
  on c octave-cli --norc --no-history --no-window-system --eval \
    "addpath ('$root/tests/slurm', '$root/tests/parallel', '$root/tests/shared'); $1"
}
results() { [ "$(ls "$1"/result_*.mat 2> /dev/null | wc -l)" -eq 8 ]; }
mkdir "$tmp/model"
octave "slurm_chains ('prepare', '$tmp/model', $sweeps, 1)"
best_turn=""
best_array=""
round=1
while [ $round -le "$rounds" ]; do
  mkdir "$tmp/turn$round" "$tmp/array$round"
  cp "$tmp/model/run.mat" "$tmp/turn$round"
  cp "$tmp/model/run.mat" "$tmp/array$round"
  t=$(now)
  octave "for t = 1:8, gibbs_array_task ('$tmp/turn$round', t); end" > /dev/null
  turn=$(awk -v a="$t" -v b="$(now)" 'BEGIN { print b - a }')
  t=$(now)
  (cd "$tmp/array$round" && on c sbatch --quiet --array=1-8 --cpus-per-task=1 "$root/running/gibbs_array.sh")
  wait_for 300 "result files of the array" results "$tmp/array$round"
  array=$(awk -v a="$t" -v b="$(now)" 'BEGIN { print b - a }')
  best_turn=$(awk -v a="$turn" -v b="${best_turn:-$turn}" 'BEGIN { print (a < b) ? a : b }')
  best_array=$(awk -v a="$array" -v b="${best_array:-$array}" 'BEGIN { print (a < b) ? a : b }')
  round=$((round + 1))
done
octave "slurm_chains ('in_turn', '$tmp/array1'); slurm_chains ('check', '$tmp/array1')" > /dev/null ||
  { echo "bench_slurm: the array gave other chains" >&2; exit 1; }
printf "\n8 seeded chains as tasks of a Slurm job array, %d sweeps each, result files written; fastest of %d rounds\n" \
  $sweeps "$rounds"
printf "  %-32s %12s %18s\n" "run" "wall time" "ratio to in turn"
printf "  %-32s %10.3f s %18.3f\n" "tasks in turn, one octave-cli" "$best_turn" 1
printf "  %-32s %10.3f s %18.3f\n" "Slurm array, 2 nodes x $SLURM_CPUS CPUs" "$best_array" \
  "$(awk -v a="$best_array" -v b="$best_turn" 'BEGIN { print a / b }')"
