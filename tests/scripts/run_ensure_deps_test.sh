#!/bin/sh
# Runs scripts/ensure_deps.sh as a non-root user against a fake package
# database, and checks that each group asks for its own missing packages
# only: the demo and make r14 must never ask for the test tools. Then as
# root, against a fake apt-get as talkative as the real one: one line says
# what is installed, and apt's log goes to a file, shown and kept only when
# apt fails, removed when it succeeds.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir "$tmp/bin"
# Installed: the packages named in FAKE_INSTALLED; no foreign architecture.
cat > "$tmp/bin/dpkg-query" <<'F'
#!/bin/sh
for p in $FAKE_INSTALLED; do
  [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
F
printf '#!/bin/sh\necho "${FAKE_UID:-1000}"\n' > "$tmp/bin/id"
# dpkg and apt-get note their calls in FAKE_CALLS; apt-get prints 300 lines
# per call and fails an install when FAKE_APT_FAIL is set.
cat > "$tmp/bin/dpkg" <<'F'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] || echo "dpkg $*" >> "$FAKE_CALLS"
F
cat > "$tmp/bin/apt-get" <<'F'
#!/bin/sh
echo "apt-get $*" >> "$FAKE_CALLS"
out=$(readlink "/proc/$$/fd/1"); echo "$out" >> "$FAKE_CALLS.out"
i=0
while [ $i -lt 300 ]; do echo "Get:$i http://deb.debian.org/debian bookworm/main"; i=$((i + 1)); done
if [ "$1" = install ] && [ -n "${FAKE_APT_FAIL:-}" ]; then
  echo "E: Unable to locate package $FAKE_APT_FAIL" >&2
  exit 100
fi
F
chmod +x "$tmp/bin/"*
fails=0

# run GROUP INSTALLED: sets rc and line (the packages of the apt-get line).
run() {
  rc=0
  FAKE_INSTALLED="$2" PATH="$tmp/bin:$PATH" sh "$root/scripts/ensure_deps.sh" $1 \
    > "$tmp/out" 2>&1 || rc=$?
  line=$(sed -n 's/.*apt-get install -y --no-install-recommends//p' "$tmp/out")
}
check() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: got '$1', want '$2'"; fails=1; fi
}

run demo ""
demo=$line
check "$rc" 1 "demo, nothing installed: stops"
run "" ""
all=$line
check "$rc" 1 "all, nothing installed: stops"
for p in $demo; do
  case " $all " in *" $p "*) ;; *) check "$p" "" "demo package $p is in the full set";; esac
done
for tool in valgrind clang cmake libgtest-dev g++-multilib libc6-dbg:i386 r-base-core r-cran-posterior; do
  case " $demo " in *" $tool "*) check "$tool" "" "demo does not ask for $tool";; esac
  case " $all " in *" $tool "*) ;; *) check "" "$tool" "the full set asks for $tool";; esac
done
for p in octave liboctave-dev gnuplot-nox fonts-freefont-otf make octave-parallel; do
  case " $demo " in *" $p "*) ;; *) check "" "$p" "demo asks for $p";; esac
done
# make r14 asks for what builds the i386 tree's deliverables, and no tool
# of the tests or the demo.
run r14 ""
r14=$line
check "$rc" 1 "r14, nothing installed: stops"
for p in $r14; do
  case " $all " in *" $p "*) ;; *) check "$p" "" "r14 package $p is in the full set";; esac
done
for p in make g++-multilib cmake googletest; do
  case " $r14 " in *" $p "*) ;; *) check "" "$p" "r14 asks for $p";; esac
done
for tool in valgrind clang libgtest-dev octave liboctave-dev debootstrap libc6-dbg:i386 r-cran-posterior; do
  case " $r14 " in *" $tool "*) check "$tool" "" "r14 does not ask for $tool";; esac
done
for tool in debootstrap slurm-wlm munge inotify-tools; do
  case " $all " in *" $tool "*) ;; *) check "" "$tool" "the full set asks for $tool";; esac
  case " $demo $r14 " in *" $tool "*) check "$tool" "" "neither demo nor r14 asks for $tool";; esac
done
run r14 "$r14"
check "$rc:$(cat "$tmp/out")" "0:" "r14, all installed: silent"

run "" "$demo"
check "$(grep -c 'dpkg --add-architecture i386' "$tmp/out")" 1 \
      "all: the i386 architecture is named when libc6-dbg:i386 is missing"

# Everything but one package installed: exactly that one is named.
for p in gnuplot-nox octave; do
  run demo "$(echo " $demo " | sed "s/ $p / /")"
  check "$rc:$line" "1: $p" "demo, only $p missing"
done
run demo "$demo"
check "$rc:$(cat "$tmp/out")" "0:" "demo, all installed: silent"
run "" "$all"
check "$rc:$(cat "$tmp/out")" "0:" "all, all installed: silent"
run bogus ""
check "$rc" 2 "unknown group refused"

# As root. run_root GROUP INSTALLED [FAIL]: sets rc, lines (of the output),
# log (the file the output names) and calls.
run_root() {
  rc=0
  rm -rf "$tmp/t" && mkdir "$tmp/t"
  : > "$tmp/calls"
  : > "$tmp/calls.out"
  FAKE_UID=0 FAKE_CALLS="$tmp/calls" FAKE_APT_FAIL="${3:-}" FAKE_INSTALLED="$2" \
    TMPDIR="$tmp/t" PATH="$tmp/bin:$PATH" sh "$root/scripts/ensure_deps.sh" $1 \
    > "$tmp/out" 2>&1 || rc=$?
  lines=$(wc -l < "$tmp/out")
  log=$(sed -n "s/.*(apt's log: \(.*\))$/\1/p" "$tmp/out")
  calls=$(tr '\n' ';' < "$tmp/calls")
  # Where apt's output went, and what is left in TMPDIR.
  written=$(sort -u "$tmp/calls.out" | tr '\n' ';')
  left=$(ls -A "$tmp/t")
}
run_root demo ""
check "$rc:$lines" "0:1" "root, demo: one line"
unnamed=""
for p in $demo; do
  case " $(cat "$tmp/out") " in *" $p "*) ;; *) unnamed="$unnamed $p";; esac
done
check "$unnamed" "" "root, demo: the line names every package it installs"
check "$written:$left" "$log;:" "root, demo: apt's output went to the file the line names, removed once apt succeeded"
check "$calls" "apt-get update;apt-get install -y --no-install-recommends$demo;" \
      "root, demo: apt-get update, then the install of the missing packages"
run_root "" "$demo"
check "$rc:$lines:$(echo "$calls" | cut -d';' -f1)" "0:1:dpkg --add-architecture i386" \
      "root, all: one line; the i386 architecture added first"
run_root demo "$(echo " $demo " | sed "s/ octave / /")" octave
check "$rc:$(grep -c '^E: Unable to locate package octave$' "$tmp/out")" "1:1" \
      "root, apt fails: stops, showing apt's error"
shown=$(grep -c '^Get:' "$tmp/out" || true)
check "$([ "$shown" -gt 0 ] && [ "$shown" -lt 300 ] && echo part):$(grep -c "whole log is $log" "$tmp/out")" "part:1" \
      "root, apt fails: the end of the log only, and where the rest is"
check "$(grep -c '^Get:' "$log"):$left" "600:${log##*/}" "root, apt fails: the whole log is kept, and nothing else"

[ $fails -eq 0 ] && echo "ensure_deps test passed" || { echo "FAIL: ensure_deps test" >&2; exit 1; }
