# A Slurm cluster on this machine, sourced by the Slurm tests and the
# benchmark: a controller and compute nodes (two unless SLURM_NODES names
# them: a list of short names, a b by default), each a machine of its own
# (a network namespace with its own address and host name), joined by a
# bridge in a hub namespace that leads nowhere else, and one munged, with a
# key made here, serving them all through its socket file. Configuration,
# state, spool folders and logs all lie in $tmp. A second munged holds
# another key: a client that asks it for its credentials is an outsider.
#   slurm_init PREFIX    sets $p to PREFIX and this shell's pid (names unique
#                        to this run) and $tmp to a new folder, and sets the
#                        traps that call slurm_down on every way out
#   slurm_up             starts munged, slurmctld on machine ${p}c and
#                        slurmd on each node's machine, and waits until
#                        every node is idle
#   on NS COMMAND...     runs COMMAND on machine NS (c or a node) with the
#                        cluster's configuration
#   outsider COMMAND...  runs COMMAND on machine c with a configuration whose
#                        credentials come from the munged of the other key
#   netns_kill N         (netns.sh) kills every process of machine N
#   slurm_down           kills every process of the machines, removes them
#                        and $tmp
#   now, since T         the time in seconds, and the time since T as "N.N s"
# Needs root, and tests/shared/netns.sh sourced first. Entering a machine
# changes only the network and host name namespaces: ip netns exec would
# also remount /sys, where slurmd then fails on cgroups.

slurm_init() {
  SLURM_NODES=${SLURM_NODES:-a b}
  netns_init "$1" slurm_down
}

# The controller is 10.78.0.1, the i-th node 10.78.0.(i + 1).
slurm_address() {
  [ "$1" = c ] && { echo 10.78.0.1; return; }
  i=2
  for n in $SLURM_NODES; do
    [ "$n" = "$1" ] && { echo 10.78.0.$i; return; }
    i=$((i + 1))
  done
  return 1
}

# Every process is killed with SIGKILL: a slurmd still retrying its
# registration ignores SIGTERM.
slurm_down() {
  netns_down c $SLURM_NODES
}

# enter MACHINE CONF COMMAND...
enter() {
  m=$1; conf=$2; shift 2
  SLURM_CONF=$conf nsenter --net="/run/netns/$p$m" unshare --uts \
    sh -c 'hostname "$1"; shift; exec "$@"' sh "$p$m" "$@"
}
on() { m=$1; shift; enter "$m" "$tmp/etc/slurm.conf" "$@"; }
outsider() { enter c "$tmp/etc/outsider.conf" "$@"; }


# start_munged NAME: a munged with a key of its own, socket $tmp/NAME/socket.
start_munged() {
  mkdir -m 755 "$tmp/$1"
  mkdir -m 700 "$tmp/$1/key"
  mungekey --create --keyfile="$tmp/$1/key/munge.key" > /dev/null
  nsenter --net="/run/netns/${p}c" munged --foreground --force \
    --socket="$tmp/$1/socket" --key-file="$tmp/$1/key/munge.key" \
    --pid-file="$tmp/$1/munged.pid" --seed-file="$tmp/$1/key/seed" \
    --log-file="$tmp/log/$1.log" > /dev/null 2>&1 &
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# wait_for SECONDS WHAT COMMAND...: polls COMMAND every 0.1 s.
wait_for() {
  limit=$(($1 * 10)); what=$2; shift 2
  n=0
  until "$@" > /dev/null 2>&1; do
    n=$((n + 1))
    [ $n -lt $limit ] || { echo "slurm_net: no $what after $((limit / 10)) s" >&2; return 1; }
    sleep 0.1
  done
}

slurm_conf() {
  cat <<CONF
ClusterName=gt$$
SlurmctldHost=${p}c($(slurm_address c))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A requeued job waits cred_expire + 1 seconds before it starts again;
# Slurm refuses values below 5.
AuthInfo=socket=$1,cred_expire=5
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool/%n
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.%n.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.%n.log
SlurmctldPort=6817
SlurmdPort=6818
# The cgroup plugins fail in such a namespace, and the job is still
# recorded as completed: track processes by their parents instead.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
# A requeued job waits for a pass of the main scheduling loop (every 60 s
# by default).
SchedulerParameters=sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
# A node that does not answer for SlurmdTimeout seconds is down, and its
# jobs are requeued.
SlurmdTimeout=5
SlurmctldTimeout=10
MessageTimeout=2
KillWait=2
InactiveLimit=0
MinJobAge=300
# Not requeued unless the job asks for it, as the batch script does.
JobRequeue=0
PlugStackConfig=$tmp/etc/plugstack.conf
# The nodes' CPUs are those given here, more or fewer than the machine has.
SlurmdParameters=config_overrides
CONF
  for n in $SLURM_NODES; do
    echo "NodeName=$p$n NodeAddr=$(slurm_address $n) CPUs=$SLURM_CPUS State=UNKNOWN"
  done
  echo "PartitionName=chains Nodes=$(echo $SLURM_NODES | sed "s/^/$p/; s/ /,$p/g") Default=YES MaxTime=INFINITE State=UP"
}

node_idle() {
  [ "$(on c sinfo -h -N -o '%N %t' | grep -c ' idle$')" -eq "$(echo $SLURM_NODES | wc -w)" ]
}

# slurm_up: SLURM_CPUS (default 4) is each node's number of CPUs.
slurm_up() {
  SLURM_CPUS=${SLURM_CPUS:-4}
  mkdir "$tmp/etc" "$tmp/state" "$tmp/spool" "$tmp/run" "$tmp/log"
  netns_hub
  for m in c $SLURM_NODES; do
    [ $m = c ] || mkdir "$tmp/spool/$p$m"
    netns_machine $m $(slurm_address $m)
  done
  : > "$tmp/etc/plugstack.conf"
  slurm_conf "$tmp/munge/socket" > "$tmp/etc/slurm.conf"
  slurm_conf "$tmp/other/socket" > "$tmp/etc/outsider.conf"
  start_munged munge
  start_munged other
  wait_for 10 munged test -S "$tmp/munge/socket" || return 1
  wait_for 10 "munged of the other key" test -S "$tmp/other/socket" || return 1
  on c slurmctld -D -i > "$tmp/log/slurmctld.out" 2>&1 &
  for m in $SLURM_NODES; do
    on $m slurmd -D > "$tmp/log/slurmd.$m.out" 2>&1 &
  done
  wait_for 60 "every node idle" node_idle || { tail -n 20 "$tmp/log/"*.log >&2; return 1; }
}
