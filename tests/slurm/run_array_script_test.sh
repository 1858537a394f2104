#!/bin/sh
# running/gibbs_array.sh outside Slurm, with a stand-in octave-cli (OCTAVE)
# and a stand-in module command on PATH, both writing to one log: without
# GIBBS_MODULES no module is loaded; with it, "module load" of exactly its
# modules comes before octave-cli; a failed load, or no module command,
# ends the task before octave-cli with a message; and a call outside a job
# array is refused. Runs in a second, no cluster needed.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
script="$top/running/gibbs_array.sh"
tmp=$(mktemp -d)
. "$top/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir "$tmp/bin" "$tmp/nomodule"
cat > "$tmp/bin/module" <<'STUB'
#!/bin/sh
echo "module $*" >> "$GIBBS_TEST_LOG"
[ "${GIBBS_TEST_MODULE_FAILS:-}" != 1 ]
STUB
cat > "$tmp/octave" <<'STUB'
#!/bin/sh
echo "octave task=$SLURM_ARRAY_TASK_ID folder=$GIBBS_ARRAY_FOLDER" >> "$GIBBS_TEST_LOG"
STUB
chmod +x "$tmp/bin/module" "$tmp/octave"
fail() { echo "FAIL: $*" >&2; exit 1; }

# case | GIBBS_MODULES | module stand-in fails | PATH has it | status | log | message
cases='none||0|1|0|octave task=3 folder=/runs/a|-
two|octave/7.3 gcc/12|0|1|0|module load octave/7.3 gcc/12;octave task=3 folder=/runs/a|-
fails|octave/7.3|1|1|2|module load octave/7.3|module load octave/7.3 failed
absent|octave|0|0|2||this node has no module command'
echo "$cases" | while IFS='|' read -r name modules fails has status want message; do
  if [ "$name" = absent ] && { [ -r /etc/profile.d/lmod.sh ] || [ -r /etc/profile.d/modules.sh ]; }; then
    echo "skipped: $name (this machine has a module set-up file)"
    continue
  fi
  log="$tmp/$name.log"
  : > "$log"
  # The script takes the run folder's absolute name, so the folder is made.
  mkdir -p "$tmp/runs/a"
  want=$(echo "$want" | sed "s|/runs/a|$tmp/runs/a|g")
  dir="$tmp/nomodule"
  [ "$has" = 1 ] && dir="$tmp/bin"
  rc=0
  env -i PATH="$dir:/usr/bin:/bin" GIBBS_TEST_LOG="$log" GIBBS_TEST_MODULE_FAILS="$fails" \
    OCTAVE="$tmp/octave" SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_JOB_ID=7 \
    ${modules:+GIBBS_MODULES="$modules"} sh "$script" "$tmp/runs/a" > "$tmp/out" 2> "$tmp/err" || rc=$?
  [ "$rc" = "$status" ] || fail "$name: status $rc, not $status: $(cat "$tmp/err")"
  got=$(paste -sd ';' "$log")
  [ "$got" = "$want" ] || fail "$name: the calls were '$got', not '$want'"
  if [ "$message" != - ]; then
    grep -qF "$message" "$tmp/err" || fail "$name: no '$message' in: $(cat "$tmp/err")"
  fi
  echo "ok: $name"
done

rc=0
env -i PATH="/usr/bin:/bin" sh "$script" > /dev/null 2> "$tmp/err" || rc=$?
[ "$rc" = 2 ] && grep -q "not a task of a job array" "$tmp/err" ||
  fail "outside a job array: status $rc, $(cat "$tmp/err")"
echo "ok: outside a job array"
