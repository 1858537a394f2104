#!/bin/sh
# gibbs_run and a job-array task on a small tmpfs that fills up part way:
# each stops with an error naming the file it could not write and why,
# leaves no aside file and every file it wrote loadable, and once space is
# freed the same call ends with the result of a run never stopped. Needs
# root, for the mount; exits 77 (skipped) without.
#   tests/run/run_full_disk_test.sh OCTAVE_MEX_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OCTAVE_MEX_DIR" >&2; exit 2; }
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "skipped: mounting a tmpfs needs root"; exit 77; }
tmp=$(mktemp -d)
disk="$tmp/disk"
. "$root/scripts/on_exit.sh"
on_exit '! mountpoint -q "$disk" || umount "$disk"; rm -rf "$tmp"'
mkdir -p "$tmp/home" "$disk"
mount -t tmpfs -o size=1m tmpfs "$disk"
export HOME="$tmp/home" FD_MEXDIR="$mexdir" FD_DISK="$disk"
step() { FD_STEP=$1 spawn env -C "$tmp" octave-cli --norc --no-history --no-window-system "$here/full_disk.m"; }
task() {
  spawn env -C "$tmp" SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=1 OCTAVE_PATH="$mexdir" \
    sh "$root/running/gibbs_array.sh" "$disk/array"
}
# All but about 60 kB of the disk: room for run.mat and some pieces.
fill() {
  free=$(df --output=avail -B1 "$disk" | tail -n 1)
  head -c $((free - 60000)) /dev/zero > "$disk/filler" 2> /dev/null || true
}

fail=0
expect() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: '$1', not '$2'" >&2; fail=1; fi
}

fill
step run > "$tmp/run" 2>&1 || true
grep -Eq "^error: gibbs_run: cannot write $disk/checkpoint/chain_[0-9_]+\.mat: no space left on device$" "$tmp/run" &&
  r=ok || { r=no; cat "$tmp/run" >&2; }
expect $r ok "gibbs_run stops on the full disk, naming the file and the cause"
expect "$(ls -d "$disk/checkpoint/held" 2> /dev/null || true)" "" "the failed run frees its folder"
step check > "$tmp/check" 2>&1 || true
grep -Eq '^loadable [1-9][0-9]*$' "$tmp/check" && r=ok || { r=no; cat "$tmp/check" >&2; }
expect $r ok "every file the run left loads ($(sed -n 's/^loadable //p' "$tmp/check") files)"
expect "$(sed -n 's/^asides //p' "$tmp/check")" 0 "no aside file is left"
rm "$disk/filler"
FD_COMPARE=1 step check > "$tmp/again" 2>&1 || true
expect "$(tail -n 1 "$tmp/again")" same "once space is freed the same call ends with the run never stopped"

rm -rf "$disk/checkpoint"
step array
fill
status=0
task > "$tmp/task" 2>&1 || status=$?
[ $status -ne 0 ] && r=ok || r=no
expect $r ok "the array task exits non-zero on the full disk (status $status)"
grep -Eq "cannot write $disk/array/(result_8|checkpoint/seed_8/chain_[0-9_]+)\.mat: no space left on device" "$tmp/task" &&
  r=ok || { r=no; cat "$tmp/task" >&2; }
expect $r ok "the array task names the file and the cause"
expect "$(ls "$disk/array" | grep -c 'result_8\|part' || true)" 0 "no result nor aside file of the task is left"
rm "$disk/filler"
task > "$tmp/task2" 2>&1 || { cat "$tmp/task2" >&2; fail=1; }
grep -q 'seed 8 (task 2) done' "$tmp/task2" && r=ok || r=no
expect $r ok "the task run again once space is freed ends"
expect "$(step result 2>&1 | tail -n 1)" same "its result is the chain of a run never stopped"
[ $fail = 0 ] || exit 1
echo "full disk test passed"
