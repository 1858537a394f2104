#!/bin/sh
# Makes a 32-bit x86 Debian 12 root with Octave in it, for running the
# drop-in folder's files in a real 32-bit interpreter:
#   tests/i386host/make_root.sh ROOTDIR
# Builds ROOTDIR once and reuses it while its stamp (this script and the
# package list below) is current. Nothing of the root is installed into the
# host system, and whatever it mounts lives in a mount namespace of its own,
# which ends with the build. Needs root and the network (Debian's archive).
set -eu
[ $# -eq 1 ] || { echo "usage: $0 ROOTDIR" >&2; exit 2; }
case "$1" in /*) root=$1 ;; *) root=$(pwd)/$1 ;; esac
SUITE=bookworm
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
# octave-cli comes with the octave package; recommends stay out.
PACKAGES="octave"

stamp=$( { cat "$0"; echo "$SUITE $MIRROR $PACKAGES"; } | sha256sum | cut -d' ' -f1)
mkdir -p "$(dirname "$root")"
exec 9> "$root.lock"
flock 9
if [ "$(cat "$root/.stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "i386 root: reusing $root"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || { echo "$0: building the i386 root needs root" >&2; exit 1; }
command -v debootstrap > /dev/null ||
  { echo "$0: debootstrap is missing (scripts/ensure_deps.sh installs it)" >&2; exit 1; }

# Built beside the old one and moved in place only when whole, so that a
# broken or interrupted build is never taken for a current root.
new="$root.new"
rm -rf "$new"
log="$root.log"
start=$(date +%s)
echo "i386 root: building $root (log: $log)"
# debootstrap leaves some of its paths unquoted, so it works on a link
# whose path has no space, whatever the build folder's path holds.
mkdir "$new"
link=$(mktemp -d /tmp/i386root.XXXXXX)
trap 'rm -rf "$link"' EXIT
ln -s "$new" "$link/root"
if ! unshare --mount --propagation private sh -eu -c '
    new=$1 suite=$2 mirror=$3 packages=$4
    debootstrap --arch=i386 --variant=minbase "$suite" "$new" "$mirror"
    mount -t proc proc "$new/proc"
    # Manuals, documentation and translations serve no test here.
    printf "path-exclude=/usr/share/%s/*\n" doc man info locale > "$new/etc/dpkg/dpkg.cfg.d/excludes"
    chroot "$new" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $packages
    chroot "$new" apt-get clean
    rm -rf "$new"/var/lib/apt/lists/* "$new"/var/cache/apt/*.bin
  ' sh "$link/root" "$SUITE" "$MIRROR" "$PACKAGES" > "$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "$0: building the i386 root failed (log: $log)" >&2
  exit 1
fi
# The mount table writes a space in a path as \040.
if grep -qF " $(printf %s "$new" | sed 's/ /\\040/g')/" /proc/self/mounts; then
  echo "$0: something is still mounted in $new" >&2
  exit 1
fi
echo "$stamp" > "$new/.stamp"
rm -rf "$root"
mv "$new" "$root"
echo "i386 root: built in $(( $(date +%s) - start )) s, $(du -sh "$root" | cut -f1) on disk"
