#!/bin/sh
# gibbs_chain (and gibbs_resume) in octave-cli refuses a call that cannot
# fit in the machine before it takes memory or draws a number, and runs
# every call that fits:
#   tests/memory/run_memory_test.sh OCTAVE_MEX_DIR SYSINFO_SHIM
# SYSINFO_SHIM is the stand-in sysinfo() (libstandin_memory.so), preloaded so
# that a session sees the memory the test chooses. Each session makes one
# call of the help's example model (D = 6, K = 3: 180 bytes a sweep in
# Octave), then a chain of 10 sweeps, which must be the chain of a fresh
# session wherever the first call was refused.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 OCTAVE_MEX_DIR SYSINFO_SHIM" >&2; exit 2; }
mexdir=$(cd "$1" && pwd)
shim=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
export HOME="$tmp/home"
# LD_PRELOAD splits its list at spaces, so the shim is preloaded from here,
# whatever the build folder's path holds.
cp "$shim" "$tmp/sysinfo_shim.so"
shim=$tmp/sysinfo_shim.so

# session NAME SAMPLES [MACHINE]: memory_calls.m with SAMPLES, on MACHINE
# as STANDIN_SYSINFO takes it, or on the machine as it is.
session() {
  if [ $# -eq 3 ]; then
    set -- "$1" "$2" env LD_PRELOAD="$shim" STANDIN_SYSINFO="$3"
  else
    set -- "$1" "$2" env
  fi
  name=$1 samples=$2
  shift 2
  (cd "$tmp" && "$@" MC_MEXDIR="$mexdir" MC_SAMPLES="$samples" \
     octave-cli --norc --no-history --no-window-system "$here/memory_calls.m") > "$tmp/out.$name" 2>&1 ||
    { echo "FAIL: session $name ended with status $?" >&2; cat "$tmp/out.$name" >&2; exit 1; }
}
line() { sed -n "s/^$2 //p" "$tmp/out.$1"; }

format=$("$top/tests/shared/fixed_message.sh" gibbs_chain memory)
# shellcheck disable=SC2059
refusal() { printf "gibbs_chain: $format" "$1" "$2"; }

fail=0
expect() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: '$1', not '$2'" >&2; fail=1; fi
}

session fresh 0
fresh=$(line fresh chain)
[ "$(printf %s "$fresh" | wc -c)" -eq 90 ] || { echo "FAIL: no chain" >&2; cat "$tmp/out.fresh" >&2; exit 1; }

# A 32-bit Octave can hold no more than its address space.
space=$(line fresh maxsize)
[ "$space" -lt 4294967296 ] && space=4294967296
min() { if [ "$1" -lt "$2" ]; then echo "$1"; else echo "$2"; fi; }

# 3e8 sweeps on a 3 GiB machine without swap: 54e9 bytes.
session huge 3e8 "786432 0 4096"
expect "$(line huge error)" "$(refusal 54000000000 3221225472)" "a call beyond the machine is refused with its figures"
expect "$(line huge chain)" "$fresh" "the session goes on, the generator where it was"

# 20 sweeps: 3600 bytes at the peak, r and s, the histories and Octave's copy.
session exact 20 "3600 0 1"
expect "$(line exact ran)" 20 "a call of exactly the machine's memory runs"
[ "$(line exact chain)" != "$fresh" ] && r=ok || r=no
expect $r ok "and moves the generator, as a call that runs does"
session short 20 "3599 0 1"
expect "$(line short error)" "$(refusal 3600 3599)" "one byte more than the machine is refused"
expect "$(line short chain)" "$fresh" "and leaves the generator where it was"
session swap 20 "1800 1800 1"
expect "$(line swap ran)" 20 "free swap counts"
session unread 20 fail
expect "$(line unread ran)" 20 "where the memory cannot be read, the call runs"

# gibbs_resume holds what gibbs_chain holds, and is checked alike.
export MC_FN=gibbs_resume
session resume_exact 20 "3600 0 1"
expect "$(line resume_exact ran)" 20 "gibbs_resume of exactly the machine's memory runs"
session resume_short 20 "3599 0 1"
# shellcheck disable=SC2059
expect "$(line resume_short error)" "gibbs_resume: $(printf "$format" 3600 3599)" "gibbs_resume one byte beyond the machine is refused"
expect "$(line resume_short chain)" "$fresh" "and leaves the generator where it was"
unset MC_FN

# The call of the issue's report, on this machine as it is.
kib() { awk -v k="$1:" '$1 == k {print $2}' /proc/meminfo; }
total=$(min $(( $(kib MemTotal) * 1024 )) "$space")
most=$(min $(( $(kib MemTotal) * 1024 + $(kib SwapTotal) * 1024 )) "$space")
if [ "$most" -ge 54000000000 ]; then
  echo "ok: skipped the refusal on this machine: it could hold 54000000000 bytes"
else
  session here 3e8
  got=$(line here error)
  echo "this machine: $got"
  available=$(printf %s "$got" | sed -n 's/.* at most \([0-9]*\) are available$/\1/p')
  expect "$got" "$(refusal 54000000000 "$available")" "refused on this machine"
  [ -n "$available" ] && [ "$available" -ge "$total" ] && [ "$available" -le "$most" ] && r=ok || r=no
  expect $r ok "with its physical memory plus free swap, within the address space ($total to $most bytes)"
  expect "$(line here chain)" "$fresh" "and the session goes on, the generator where it was"
fi
exit $fail
