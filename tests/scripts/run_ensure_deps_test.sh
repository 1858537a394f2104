#!/bin/sh
# Runs scripts/ensure_deps.sh as a non-root user against a fake package
# database, and checks that each group asks for its own missing packages
# only: the demo must never ask for the test tools.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
# Installed: the packages named in FAKE_INSTALLED; no foreign architecture.
cat > "$tmp/bin/dpkg-query" <<'F'
#!/bin/sh
for p in $FAKE_INSTALLED; do
  [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
F
printf '#!/bin/sh\necho 1000\n' > "$tmp/bin/id"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/dpkg"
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
for tool in valgrind clang cmake libgtest-dev g++-multilib libc6-dbg:i386; do
  case " $demo " in *" $tool "*) check "$tool" "" "demo does not ask for $tool";; esac
  case " $all " in *" $tool "*) ;; *) check "" "$tool" "the full set asks for $tool";; esac
done
for p in octave liboctave-dev gnuplot-nox fonts-freefont-otf make octave-parallel; do
  case " $demo " in *" $p "*) ;; *) check "" "$p" "demo asks for $p";; esac
done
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

[ $fails -eq 0 ] && echo "ensure_deps test passed" || { echo "FAIL: ensure_deps test" >&2; exit 1; }
