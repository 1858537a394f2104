#!/bin/sh
# The last tables of make bench: 8 seeded chains in turn, by parcellfun, and
# on a two-server cluster (tests/parallel/cluster_net.sh), as ratios to in
# turn; then as a Slurm job array (bench_slurm.sh). The cluster and Slurm
# need root for their network namespaces, else they are left out:
#   bench/bench_chains.sh OCTAVE_MEX_DIR [ROUNDS]
set -eu
mexdir=$(cd "$1" && pwd)
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "(the cluster row and the Slurm table need root for their network namespaces)"
  code="addpath ('$mexdir', '$root/tests/parallel', '$root/bench'); bench_chains ({}, $rounds, $(nproc))"
  octave-cli --norc --no-history --no-window-system --eval "$code"
  exit
fi
. "$root/tests/shared/netns.sh"
. "$root/tests/parallel/cluster_net.sh"
cluster_init gb
cluster_up "$mexdir:$root/tests/parallel:$root/bench"
mkdir "$tmp/home"
code="addpath ('$mexdir', '$root/tests/parallel', '$root/bench'); bench_chains ({'${p}a', '${p}b'}, $rounds, $(nproc))"
(cd "$tmp" && on "${p}c" env HOME="$tmp/home" timeout 600 octave-cli --norc --no-history --no-window-system --eval "$code")
"$root/bench/bench_slurm.sh" "$mexdir" "$rounds"
