#!/bin/sh
# A bounded, seeded libFuzzer run: new inputs go to a scratch corpus beside
# the build, the committed seeds are only read.
# usage: run_fuzz.sh FUZZER SEEDS_DIR WORK_DIR SECONDS
set -eu
fuzzer=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
exec "$fuzzer" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
