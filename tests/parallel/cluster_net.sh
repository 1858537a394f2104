# A cluster of two Octave parallel servers on this machine, sourced by the
# cluster test and the benchmark. Each server is a machine of its own: a
# network namespace with its own address, host name and /tmp, the hosts file
# of the cluster over /etc/hosts, joined to the others by a bridge in a hub
# namespace. Nothing is routed off the bridge, so nothing outside these
# namespaces reaches the servers. The servers run as an unused user id
# (octave-pserver refuses root).
#   cluster_init PREFIX      sets $p to PREFIX and this shell's pid (names
#                            unique to this run) and $tmp to a new folder,
#                            and sets the traps that call cluster_down
#   cluster_up OCTAVE_PATH   makes machines ${p}a, ${p}b (servers), ${p}c
#                            (for the client), ${p}d and ${p}i (more on
#                            the bridge), and ${p}x, off the network
#   server_up M OCTAVE_PATH  starts one more server, on machine ${p}M (d, i),
#                            serving OCTAVE_PATH; server_wait M waits until
#                            it listens
#   on NS COMMAND...         runs COMMAND on machine NS
#   cluster_down             kills every process of the machines, removes
#                            them and $tmp (call it from an EXIT trap)
# Needs root, and tests/shared/netns.sh sourced first.
server=/usr/libexec/octave-pserver

cluster_init() {
  netns_init "$1" cluster_down
}

address_of() {
  case $1 in a) echo 10.77.0.1 ;; b) echo 10.77.0.2 ;; c) echo 10.77.0.3 ;; d) echo 10.77.0.4 ;; i) echo 10.77.0.8 ;; esac
}

cluster_down() {
  netns_down a b c d i x
}

on() {
  ns=$1; shift
  ip netns exec "$ns" unshare --uts --mount sh -c '
    hostname "$1"; mount --bind "$2/hosts" /etc/hosts
    if [ -d "$2/$1.tmp" ]; then mount --bind "$2/$1.tmp" /tmp; fi
    shift 2; exec "$@"' sh "$ns" "$tmp" "$@"
}

# server_up MACHINE OCTAVE_PATH: a server on MACHINE (of cluster_up's),
# serving its own copy of the folders of OCTAVE_PATH (none: none of ours).
server_up() {
  m=$1
  mkdir "$tmp/$p$m.tmp"
  # A machine's /tmp is its own, which hides the folders of OCTAVE_PATH
  # that lie in this machine's /tmp: like a real machine of a cluster,
  # each server holds its own copy of the functions it runs.
  served=""
  n=0
  old_ifs=$IFS
  IFS=:
  for dir in $2; do
    n=$((n + 1))
    cp -R "$dir" "$tmp/$p$m.tmp/served$n"
    served="$served${served:+:}/tmp/served$n"
  done
  IFS=$old_ifs
  chown -R "$uid:$uid" "$tmp/$p$m.tmp"
  on $p$m env -i PATH=/usr/bin:/bin HOME=/tmp OCTAVE_PATH="$served" \
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    "$server" --octave-binary=/usr/bin/octave-cli --no-auth > "$tmp/server.$m.log" 2>&1 &
}

cluster_up() {
  [ -x "$server" ] || { echo "no $server (Debian package octave-parallel)" >&2; return 1; }
  uid=$((61000 + $$ % 4000))
  while getent passwd "$uid" > /dev/null || ps -o uid= -e | grep -qx " *$uid"; do uid=$((uid + 1)); done
  netns_hub
  echo "127.0.0.1 localhost" > "$tmp/hosts"
  for m in a b c d i; do
    netns_machine $m $(address_of $m)
    echo "$(address_of $m) $p$m" >> "$tmp/hosts"
  done
  # Only its loopback: like any machine off the network.
  ip netns add ${p}x
  ip -n ${p}x link set lo up
  echo "10.77.0.9 ${p}x" >> "$tmp/hosts"

  for m in a b; do
    server_up $m "$1"
  done
  for m in a b; do
    server_wait $m || return 1
  done
}

# server_wait MACHINE: waits until the server of MACHINE listens.
server_wait() {
  n=0
  until ip netns exec $p$1 ss -ltn | grep -q ':12502 '; do
    n=$((n + 1))
    [ $n -lt 100 ] || { cat "$tmp/server.$1.log" >&2; echo "server $1 does not listen" >&2; return 1; }
    sleep 0.1
  done
}
