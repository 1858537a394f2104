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
# The Octave call of the table, with the cluster's servers (a cell of names).
code() { echo "addpath ('$mexdir', '$root/tests/parallel', '$root/bench'); bench_chains ($1, $rounds, $(nproc))"; }
if [ "$(id -u)" -ne 0 ]; then
  echo "(the cluster row and the Slurm table need root for their network namespaces)"
  octave-cli --norc --no-history --no-window-system --eval "$(code {})"
  exit
fi
. "$root/scripts/on_exit.sh"
. "$root/tests/shared/netns.sh"
. "$root/tests/parallel/cluster_net.sh"
cluster_init gb
cluster_up "$mexdir:$root/tests/parallel:$root/bench"
mkdir "$tmp/home"
(cd "$tmp" && on "${p}c" env HOME="$tmp/home" timeout 600 octave-cli --norc --no-history --no-window-system \
  --eval "$(code "{'${p}a', '${p}b'}")")
"$root/bench/bench_slurm.sh" "$mexdir" "$rounds"
