#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need when
# run as root; otherwise names the exact command and stops.
set -eu
PACKAGES="g++ g++-multilib make cmake binutils libgtest-dev googletest libbenchmark-dev
valgrind clang libclang-rt-14-dev octave liboctave-dev gnuplot-nox fonts-freefont-otf"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
else
  echo "missing packages:$missing" >&2
  echo "run as root:  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
