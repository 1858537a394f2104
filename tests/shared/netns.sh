# Machines of a test on this machine, each a network namespace with an
# address of its own, joined by a bridge in a hub namespace that leads
# nowhere else; sourced by tests/parallel/cluster_net.sh and
# tests/slurm/slurm_net.sh, after scripts/on_exit.sh. Needs root.
#   netns_init PREFIX DOWN    sets $p to PREFIX and this shell's pid (names
#                             unique to this run) and $tmp to a new folder,
#                             and calls DOWN on every way out (on_exit)
#   netns_hub                 makes the hub ${p}h and its bridge
#   netns_machine M ADDRESS   makes machine ${p}M on the bridge, ADDRESS/24
#   netns_kill M              kills every process of machine ${p}M, again
#                             until none is left (one may fork as the list
#                             is taken); fails if some are still there
#                             after 5 s
#   netns_down M...           kills every process of machines ${p}M and of
#                             the hub, removes them and $tmp
netns_init() {
  p=$1$$
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  on_exit "$2"
}

netns_hub() {
  ip netns add ${p}h
  ip -n ${p}h link set lo up
  ip -n ${p}h link add br0 type bridge
  ip -n ${p}h link set br0 up
}

netns_machine() {
  ip netns add $p$1
  ip -n $p$1 link set lo up
  ip -n $p$1 link add eth0 type veth peer name port$1 netns ${p}h
  ip -n ${p}h link set port$1 master br0 up
  ip -n $p$1 addr add $2/24 dev eth0
  ip -n $p$1 link set eth0 up
}

netns_kill() {
  n=0
  while pids=$(ip netns pids "$p$1" 2> /dev/null) && [ -n "$pids" ]; do
    [ $n -lt 50 ] || { echo "netns: processes of $p$1 outlive SIGKILL: $pids" >&2; return 1; }
    kill -9 $pids 2> /dev/null || true
    n=$((n + 1))
    sleep 0.1
  done
}

netns_down() {
  for m in "$@" h; do
    netns_kill "$m" || true
  done
  for m in "$@" h; do
    ip netns del "$p$m" 2> /dev/null || true
  done
  rm -rf "$tmp"
}
