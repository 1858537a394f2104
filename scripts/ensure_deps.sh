#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need when
# run as root; otherwise names the exact commands and stops.
set -eu
# libc6-dbg:i386 lets valgrind run the 32-bit tests.
PACKAGES="g++ g++-multilib make cmake binutils libgtest-dev googletest libbenchmark-dev
valgrind libc6-dbg:i386 clang libclang-rt-14-dev octave liboctave-dev gnuplot-nox
fonts-freefont-otf"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
need_i386=""
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || need_i386=yes ;;
esac
if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  [ -n "$need_i386" ] && dpkg --add-architecture i386
  apt-get update
  apt-get install -y --no-install-recommends $missing
else
  echo "missing packages:$missing" >&2
  echo "run as root:" >&2
  [ -n "$need_i386" ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
