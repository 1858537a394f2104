#!/bin/sh
# The Slurm route at scale, with lost and partitioned nodes: 200 seeds as a
# job array (running/gibbs_array.sh) on a cluster of the test's own of 16
# nodes of one CPU each (slurm_net.sh), during which
#   - three nodes, each chosen at random among those whose task is in the
#     first half of its chain when a random number of results have come
#     in, are killed (every process, slurmd and tasks, as netns_kill
#     does): Slurm marks them down and reruns their tasks elsewhere, from
#     their checkpoints;
#   - one more is cut off from the controller by nftables in its own
#     namespace, its task left alive: Slurm marks it down and reruns the
#     task elsewhere while the old copy still lives. A task takes a second
#     or two, and Slurm needs some 15 s to give up on a node and start the
#     task again, so the old copy is held (SIGSTOP) from the cut until its
#     rerun has begun its seed and then let go on (SIGCONT), as a node
#     stalled on its network comes back: the two copies of one task then
#     run at once on the same seed's files, as on a real cluster.
#   tests/slurm/run_slurm_scale_test.sh OCTAVE_MEX_DIR
# SLURM_SCALE_SEED (printed) repeats a run's random choices; the timing of
# the cluster is not repeated.
# Judged by the files, never by Slurm's job states alone: every seed's
# result file arrives exactly once (renamed into place once, as inotify
# sees the run folder), every task ends completed, every seed's chain
# equals that seed run in turn and gibbs_gather equals gibbs_run over the
# seeds in turn; every task of a lost node runs again elsewhere. It prints
# the wall time, the tasks requeued and the time from each fault to its
# rerun. Runs as root; every wait is bounded, and every namespace, process
# and file is removed on every way out.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OCTAVE_MEX_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$top/scripts/on_exit.sh"
. "$here/../shared/netns.sh"
. "$here/slurm_net.sh"
nodes=16
tasks=200
# Some 0.5 s of chain on an idle core, in pieces of 3000 sweeps, each a
# checkpoint.
sweeps=30000
thin=100
SLURM_NODES=$(seq -f 'n%02.0f' 1 $nodes | tr '\n' ' ')
# One task at a time on each node: 16 of them at once on this machine.
SLURM_CPUS=1
# The slurm.conf of slurm_net.sh is made for lost nodes: a node that does
# not answer for SlurmdTimeout=5 s is down and its tasks, which ask for it
# (#SBATCH --requeue), are requeued at once rather than after the default
# 300 s; a requeued task starts again after cred_expire + 1 = 6 s, and a
# scheduling pass comes every second. ReturnToService=2 would let a lost
# node back once its slurmd registers again; none does here.
slurm_init gs
fail() { echo "FAIL: $*" >&2; exit 1; }
seed=${SLURM_SCALE_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
draws=0
# rnd N: a number in 0..N-1, the next of the run's seeded sequence (call it
# as x=$(rnd N) after draws=$((draws + 1))).
rnd() { awk -v s=$((seed * 1000 + draws)) -v n="$1" 'BEGIN { srand (s); print int (rand () * n) }'; }
# A requeued task takes over a hold its old copy has not renewed for
# GIBBS_ARRAY_WAIT seconds; the cut node's old copy is held stopped far
# longer than that.
export OCTAVE_PATH="$mexdir" GIBBS_ARRAY_WAIT=5
run=$tmp/array
octave_step() {
  on c timeout "$1" octave-cli --norc --no-history --no-window-system --eval \
    "addpath ('$here', '$top/tests/parallel', '$top/tests/shared'); slurm_chains ($2)"
}

t=$(now)
slurm_up || fail "cannot start the Slurm cluster"
echo "time: munged, slurmctld and $nodes slurmd up, every node idle in $(since "$t")"
echo "random choices: SLURM_SCALE_SEED=$seed"

mkdir "$run"
octave_step 60 "'prepare', '$run', $sweeps, $thin, $tasks" || fail "preparing the run"
# The chains in turn, beside the array, on the controller's machine (so
# gone with it on every way out).
octave_step 900 "'in_turn', '$run'" > "$tmp/in_turn.log" 2>&1 &
in_turn=$!
# Every file renamed or written into the run folder, as it happens.
nsenter --net="/run/netns/${p}c" inotifywait -m -e moved_to,close_write --format '%e %f' "$run" \
  > "$tmp/arrivals" 2> "$tmp/inotify.log" &
wait_for 10 "watch on the run folder" grep -q "Watches established" "$tmp/inotify.log" ||
  { cat "$tmp/inotify.log" >&2; fail "inotifywait"; }
# Each task's octave-cli notes when and where it starts and ends.
cat > "$tmp/task_octave" <<EOF
#!/bin/sh
echo "start \$SLURM_ARRAY_TASK_ID \$(hostname) \$(date +%s.%N)" >> "$tmp/events"
rc=0
octave-cli "\$@" || rc=\$?
echo "end \$SLURM_ARRAY_TASK_ID \$(hostname) \$(date +%s.%N) \$rc" >> "$tmp/events"
exit \$rc
EOF
chmod 755 "$tmp/task_octave"
: > "$tmp/events"
: > "$tmp/faults"

# Four faults, at random numbers of results come in (of the first 60%),
# the cut one of them at random.
limits=""
i=0
while [ $i -lt 4 ]; do
  draws=$((draws + 1))
  limits="$limits $((tasks / 20 + $(rnd $((tasks * 55 / 100)))))"
  i=$((i + 1))
done
limits=$(echo $limits | tr ' ' '\n' | sort -n | tr '\n' ' ')
draws=$((draws + 1))
cut_at=$(($(rnd 4) + 1))
echo "faults when results have come in: $limits(the cut: fault $cut_at)"

# show_task ID: what the events, Slurm's controller and the task's log say
# of task ID (on standard error).
show_task() {
  { grep " $1 " "$tmp/events" | sed 's/^/events: /'
    grep "JobId=${job}_$1(" "$tmp/log/slurmctld.log" | sed 's/^/slurmctld: /'
    grep " ArrayTaskId=$1 " "$tmp/jobs" 2> /dev/null | sed 's/^/scontrol: /'
    sed "s/^/log: /" "$run/gibbs_array-${job}_$1.out"; } >&2 || true
}
results() { ls "$run" | grep -c '^result_.*\.mat$' || true; }
# busy_node: a node, none faulted before, chosen at random among those
# whose task is in the first half of its chain, past its first checkpoint
# (the last line of its log a progress line of at most half the sweeps:
# not about to end); sets node and ids (its task). Fails if there is none.
busy_node() {
  busy=""
  for h in $(awk -v p="$p" '{ last[$3] = $1 " " $2 }
                            END { for (h in last) if (last[h] ~ /^start /) print substr (h, length (p) + 1) ":" substr (last[h], 7) }' \
               "$tmp/events" | grep -v -E "^($(tr '\n' '|' < "$tmp/faulted")-):" || true); do
    done_now=$(tail -n 1 "$run/gibbs_array-${job}_${h#*:}.out" 2> /dev/null |
               sed -n 's/^gibbs_run: chain 1 of 1 (seed [0-9]*): \([0-9]*\) of .*/\1/p')
    [ -n "$done_now" ] && [ "$done_now" -le $((sweeps / 2)) ] && busy="$busy $h"
  done
  [ -n "$busy" ] || return 1
  draws=$((draws + 1))
  set -- $busy
  shift $(rnd $#)
  node=${1%:*}
  ids=${1#*:}
}
# task_pids NODE: the processes of the tasks that machine NODE runs.
task_pids() {
  for pid in $(ip netns pids "$p$1" 2> /dev/null); do
    tr '\0' ' ' < /proc/$pid/cmdline 2> /dev/null | grep -q gibbs_array_task && echo $pid
  done
  true
}
# began TASK: how many times the task's log says gibbs_array_task began it
# (every copy of a task appends to its log).
began() { grep -c "^gibbs_array_task: seed [0-9]* (task $1) started" "$run/gibbs_array-${job}_$1.out" 2> /dev/null || true; }
: > "$tmp/faulted"
: > "$tmp/downs"

t0=$(now)
job=$(cd "$run" && OCTAVE="$tmp/task_octave" on c sbatch --parsable --array=1-$tasks --cpus-per-task=1 \
      "$top/running/gibbs_array.sh") || fail "sbatch"
echo "submitted job $job: $tasks tasks on $nodes nodes of $SLURM_CPUS CPU"

# --- the faults, and the cut node's old copy let go once its rerun runs -----
fault=1
frozen=""
cut_node=""
deadline=$(awk -v a="$t0" 'BEGIN { printf "%.3f", a + 300 }')
# Until every fault is made, the old copy let go and every lost node seen
# down.
while [ $fault -le 4 ] || [ -n "$frozen" ] || [ "$(wc -l < "$tmp/downs")" -lt 4 ]; do
  awk -v d="$deadline" -v n="$(now)" 'BEGIN { exit !(n > d) }' &&
    { tail -n 20 "$tmp/log/slurmctld.log" >&2; fail "the faults were not all made within 300 s"; }
  if [ $fault -le 4 ] && [ "$(results)" -ge "$(echo $limits | cut -d' ' -f$fault)" ] && busy_node; then
    tf=$(now)
    if [ $fault -eq $cut_at ]; then
      nsenter --net="/run/netns/$p$node" nft -f - <<EOF
table inet cut {
  chain input { type filter hook input priority 0; policy accept; ip saddr $(slurm_address c) drop; }
  chain output { type filter hook output priority 0; policy accept; ip daddr $(slurm_address c) drop; }
}
EOF
      frozen=$(task_pids $node | tr '\n' ' ')
      # A process of the list may end as it is taken (as CONT's below).
      [ -z "$frozen" ] || kill -s STOP $frozen 2> /dev/null || true
      cut_node=$node
      cut_ids=$ids
      cut_time=$tf
      cut_began=$(began $ids)
      echo "cut $node $tf $ids" >> "$tmp/faults"
      echo "fault $fault: node $node cut off from the controller at +$(awk -v a="$t0" -v b="$tf" 'BEGIN { printf "%.1f", b - a }') s, $(results) results in, while it ran task(s) $ids (held: processes $frozen)"
    else
      netns_kill $node || fail "node $node could not be killed"
      echo "kill $node $tf $ids" >> "$tmp/faults"
      echo "fault $fault: node $node killed at +$(awk -v a="$t0" -v b="$tf" 'BEGIN { printf "%.1f", b - a }') s, $(results) results in, while it ran task(s) $ids"
    fi
    echo $node >> "$tmp/faulted"
    fault=$((fault + 1))
  fi
  # When Slurm marks each lost node down.
  if [ "$(wc -l < "$tmp/faulted")" -gt "$(wc -l < "$tmp/downs")" ]; then
    states=$(on c sinfo -h -N -o '%N %t')
    for n in $(cat "$tmp/faulted"); do
      grep -q "^$n " "$tmp/downs" || ! echo "$states" | grep -q "^$p$n down" || echo "$n $(now)" >> "$tmp/downs"
    done
  fi
  if [ -n "$frozen" ]; then
    # Once the rerun is inside gibbs_array_task, past its start.
    again=""
    [ "$(began $cut_ids)" -le "$cut_began" ] || again=yes
    late=$(awk -v a="$cut_time" -v n="$(now)" 'BEGIN { print (n - a > 90) ? "yes" : "" }')
    if [ -n "$again" ] || [ -n "$late" ]; then
      kill -s CONT $frozen 2> /dev/null || true
      echo "the old copy of task(s) $cut_ids on node $cut_node let go on at +$(since "$t0")$([ -n "$again" ] && echo ", its rerun has begun the seed" || echo ": NO rerun within 90 s")"
      frozen=""
    fi
  fi
  sleep 0.2
done

# --- every task ended, every result in, no old copy left -----------------------
all_results() { [ "$(results)" -ge $tasks ]; }
wait_for 300 "result of every seed" all_results ||
  { tail -n 30 "$tmp/log/slurmctld.log" >&2; fail "only $(results) of $tasks results came in"; }
echo "time: every result file in $(since "$t0") after submission"
queue_empty() { [ -z "$(on c squeue -h -j "$job")" ]; }
wait_for 120 "empty queue" queue_empty || { on c squeue -j "$job" >&2; fail "tasks still queued or running"; }
no_task_left() {
  for _m in $SLURM_NODES; do [ -z "$(task_pids $_m)" ] || return 1; done
}
wait_for 60 "end of every copy of a task" no_task_left || fail "copies of tasks still running"
wall=$(since "$t0")
echo "time: the array ended and no copy of a task is left $wall after submission"

# --- what happened -----------------------------------------------------------------
on c scontrol -o show job "$job" > "$tmp/jobs"
requeued=$(grep -v ' Restarts=0 ' "$tmp/jobs" | sed -n 's/.* ArrayTaskId=\([0-9]*\) .*/\1/p' | tr '\n' ' ')
echo "tasks requeued by Slurm: $(echo $requeued | wc -w) (${requeued% })"
while read -r kind node tf ids; do
  [ -n "$ids" ] || { echo "$kind $node: it ran no task when the fault came"; continue; }
  down=$(awk -v n="$node" '$1 == n { print $2 }' "$tmp/downs")
  echo "node $node: $([ -n "$down" ] && awk -v a="$tf" -v b="$down" 'BEGIN { printf "marked down %.1f s after the fault", b - a }' || echo "never seen down")"
  for id in $ids; do
    awk -v id="$id" -v t="$tf" -v h="$p$node" -v kind="$kind" -v node="$node" -v t0="$t0" '
      $1 == "start" && $2 == id && $3 != h && $4 > t && !seen { rerun = $4; on = $3; seen = 1 }
      $1 == "end" && $2 == id && $3 == h && $4 > t { old_end = $4; old_rc = $5 }
      END {
        what = (kind == "cut") ? "cut off" : "killed"
        if (!seen) { printf "task %s of node %s (%s at +%.1f s): NOT rerun\n", id, node, what, t - t0; exit 1 }
        printf "task %s of node %s (%s at +%.1f s): rerun on %s %.1f s after the fault", id, node, what, t - t0, on, rerun - t
        if (kind == "cut") {
          if (old_end) printf "; the old copy ended %.1f s after the fault with status %s", old_end - t, old_rc
          else printf "; the old copy never ended"
        }
        printf "\n"
      }' "$tmp/events" || { show_task $id; fail "task $id of the lost node $node was not run again elsewhere"; }
  done
done < "$tmp/faults"
[ -n "$cut_node" ] || fail "no node was cut off"
for id in $cut_ids; do
  echo "the log of task $id, both copies (cut off on $cut_node and rerun):"
  sed 's/^/  /' "$run/gibbs_array-${job}_$id.out"
done
echo "tasks started twice or more: $(awk '$1 == "start" { n[$2]++ } END { for (i in n) if (n[i] > 1) c++; print c + 0 }' "$tmp/events")"
took=$(awk '$1 == "start" { s[$2 " " $3] = $4 } $1 == "end" && ($2 " " $3) in s { print $4 - s[$2 " " $3] }' \
       "$tmp/events" | sort -g)
echo "$took" | awk '{ d[NR] = $1 } END { printf "a task'"'"'s octave-cli took %.1f s (median of %d ended runs), %.1f s at most\n", d[int ((NR + 1) / 2)], NR, d[NR] }'

# --- the checks: each one made, and every failure named at the end -------------
failed=""
not_ok() { echo "NOT OK: $*" >&2; failed="$failed
  $*"; }
bad=$(grep -v ' JobState=COMPLETED .* ExitCode=0:0 ' "$tmp/jobs" | sed -n 's/.* ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*ExitCode=\([0-9:]*\) .*/task \1 \2 (exit \3)/p' || true)
if [ -z "$bad" ]; then
  echo "ok: every one of the $tasks tasks ended completed, exit status 0"
else
  for id in $(echo "$bad" | cut -d' ' -f2); do show_task $id; done
  not_ok "tasks did not end completed: $(echo $bad)"
fi
twice=""
none=""
s=1
while [ $s -le $tasks ]; do
  n=$(grep -c -x -E "(MOVED_TO|CLOSE_WRITE,CLOSE) result_$s\.mat" "$tmp/arrivals" || true)
  [ "$n" -eq 1 ] || { [ "$n" -eq 0 ] && none="$none $s" || twice="$twice $s($n)"; }
  s=$((s + 1))
done
if [ -n "$none$twice" ]; then
  not_ok "result files that did not arrive exactly once: never:${none:- none}; more than once (times):${twice:- none}"
elif [ "$(results)" -ne $tasks ]; then
  not_ok "$(results) result files for $tasks seeds"
else
  echo "ok: each of the $tasks result files arrived exactly once (one rename into the folder each), and no other"
fi
aside=$(ls "$run" | grep -v -x -E 'run\.mat|result_[0-9]+\.mat|checkpoint|in_turn\.mat|gibbs_array-[0-9]+_[0-9]+\.out' || true)
echo "files left in the run folder besides run, results, checkpoints and logs: ${aside:-none}" | tr '\n' ' '
echo
if wait $in_turn; then
  octave_step 300 "'check', '$run'" || not_ok "the gathered chains (above)"
else
  cat "$tmp/in_turn.log" >&2
  not_ok "the chains in turn"
fi

t=$(now)
slurm_down
trap - EXIT INT TERM HUP
echo "time: teardown in $(since "$t")"
echo "wall time: $wall from submission to the end of the array, $nodes nodes of $SLURM_CPUS CPU, $tasks tasks"
[ -z "$failed" ] || { echo "FAIL:$failed" >&2; exit 1; }
echo "slurm scale test passed"
