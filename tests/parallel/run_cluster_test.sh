#!/bin/sh
# Seeded chains on a cluster of two Octave parallel servers, each a machine
# of its own made of a network namespace (own address, own host name, one
# hosts file for every machine), joined by a bridge in a namespace of the
# test, with the client in a third:
#   tests/parallel/run_cluster_test.sh OCTAVE_MEX_DIR
# The client (cluster_client.m) checks the chains against the same seeds
# run in turn; during its second batch this script kills every process of
# the first machine. A client in a namespace outside the test's network
# must fail to connect. Runs as root (namespaces, mounts); the servers run
# as an unprivileged user id of the test's own, since octave-pserver
# refuses root. Every namespace, process and file is removed on exit.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OCTAVE_MEX_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
server=/usr/libexec/octave-pserver
[ -x "$server" ] || { echo "FAIL: no $server (Debian package octave-parallel)" >&2; exit 1; }

# Names carry this run's prefix, so that parallel runs do not meet.
p=gs$$
hub=${p}h
outsider=${p}x
# An unused user id: no account and no process has it.
uid=$((61000 + $$ % 4000))
while getent passwd "$uid" > /dev/null || ps -o uid= -e | grep -qx " *$uid"; do uid=$((uid + 1)); done

tmp=$(mktemp -d)
chmod 755 "$tmp"
cleanup() {
  for ns in ${p}a ${p}b ${p}c "$outsider" "$hub"; do
    pids=$(ip netns pids "$ns" 2> /dev/null || true)
    [ -n "$pids" ] && kill -9 $pids 2> /dev/null || true
  done
  sleep 0.2
  for ns in ${p}a ${p}b ${p}c "$outsider" "$hub"; do
    ip netns del "$ns" 2> /dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- the network: a bridge in the hub, one veth per machine ---------------
ip netns add "$hub"
ip -n "$hub" link set lo up
ip -n "$hub" link add br0 type bridge
ip -n "$hub" link set br0 up
echo "127.0.0.1 localhost" > "$tmp/hosts"
i=1
for m in a b c; do
  ns=$p$m
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" link add eth0 type veth peer name port$m netns "$hub"
  ip -n "$hub" link set port$m master br0 up
  ip -n "$ns" addr add 10.77.0.$i/24 dev eth0
  ip -n "$ns" link set eth0 up
  echo "10.77.0.$i $ns" >> "$tmp/hosts"
  i=$((i + 1))
done
# The outsider has only its loopback: like any machine off the network.
ip netns add "$outsider"
ip -n "$outsider" link set lo up
echo "10.77.0.9 $outsider" >> "$tmp/hosts"

# Runs a command on machine NS: its own host name, the test's hosts file,
# and (for the servers) a /tmp of its own at $tmp/NS.tmp.
on() {
  ns=$1; shift
  ip netns exec "$ns" unshare --uts --mount sh -c '
    hostname "$1"; mount --bind "$2/hosts" /etc/hosts
    if [ -d "$2/$1.tmp" ]; then mount --bind "$2/$1.tmp" /tmp; fi
    shift 2; exec "$@"' sh "$ns" "$tmp" "$@"
}

# --- the servers --------------------------------------------------------------
for m in a b; do
  mkdir "$tmp/$p$m.tmp"
  chown "$uid:$uid" "$tmp/$p$m.tmp"
  on "$p$m" env -i PATH=/usr/bin:/bin HOME=/tmp OCTAVE_PATH="$mexdir:$here" \
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    "$server" --octave-binary=/usr/bin/octave-cli --no-auth > "$tmp/server.$m.log" 2>&1 &
done
for m in a b; do
  n=0
  until ip netns exec "$p$m" ss -ltn | grep -q ':12502 '; do
    n=$((n + 1))
    [ $n -lt 100 ] || { cat "$tmp/server.$m.log" >&2; fail "server $m does not listen"; }
    sleep 0.1
  done
done
for pid in $(ip netns pids ${p}a) $(ip netns pids ${p}b); do
  u=$(ps -o uid= -p "$pid" | tr -d ' ')
  [ -z "$u" ] || [ "$u" = "$uid" ] || fail "server process $pid runs as user $u"
done
echo "ok: two servers listen, each in its own namespace, as user id $uid"

# --- a client outside the test's network cannot connect -------------------
mkdir "$tmp/home"
(on "$outsider" env HOME="$tmp/home" timeout 60 octave-cli --norc --no-history --no-window-system --eval \
  "pkg load parallel; c = pconnect ({'${p}a'}, struct ('use_tls', false))" > "$tmp/outsider.log" 2>&1) &&
  { cat "$tmp/outsider.log"; fail "a client outside the network connected"; }
grep -q "Unable to connect to ${p}a" "$tmp/outsider.log" ||
  { cat "$tmp/outsider.log"; fail "the outside client did not fail to connect"; }
echo "ok: a client outside the test's network cannot connect: $(grep error "$tmp/outsider.log" | tr '\n' ' ')"

# --- the client, and machine a taken down during its second batch ---------
(cd "$tmp" && on "${p}c" env HOME="$tmp/home" timeout 240 octave-cli --norc --no-history --no-window-system \
  --eval "addpath ('$mexdir', '$here', '$here/../shared'); cluster_client ('${p}a', '${p}b')" \
  > "$tmp/client.log" 2>&1) &
client=$!
n=0
until ls "$tmp/${p}a.tmp"/held.* > /dev/null 2>&1; do
  if ! kill -0 $client 2> /dev/null; then break; fi
  n=$((n + 1))
  [ $n -lt 1800 ] || { cat "$tmp/client.log"; fail "no call started on machine a in the second batch"; }
  sleep 0.1
done
if ls "$tmp/${p}a.tmp"/held.* > /dev/null 2>&1; then
  kill -9 $(ip netns pids "${p}a")
  echo "ok: every process of machine a killed while it ran $(cd "$tmp/${p}a.tmp" && echo held.*)"
fi
status=0
wait $client || status=$?
cat "$tmp/client.log"
[ $status -eq 0 ] || fail "the cluster client (status $status)"
echo "cluster test passed"
