# A single-node Slurm cluster of its own, for tests: munged, slurmctld and slurmd in a temporary
# folder, on free loopback ports, stopped by process id. Source this file, then
#   StartCluster      # sets SLURM_CONF and CLUSTER_DIR; fails with the daemons' logs
#   trap StopCluster EXIT
# Nothing here touches the machine's own munge or Slurm, nor anyone else's daemons.

CLUSTER_DIR=""
CLUSTER_PIDS=()

# A loopback port that nothing answers on, from a random start.
FreePort()
{
    local port
    for _ in $(seq 1 200); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "no free loopback port found" >&2
    return 1
}

ClusterLogs()
{
    local log
    for log in "$CLUSTER_DIR"/munged.log "$CLUSTER_DIR"/slurmctld.log "$CLUSTER_DIR"/slurmd.log \
        "$CLUSTER_DIR"/*.out; do
        [ -f "$log" ] || continue
        echo "---- $log" >&2
        tail -n 60 "$log" >&2
    done
}

# Fails the test: says why, prints the daemons' logs.
ClusterFailed()
{
    echo "slurm cluster: $*" >&2
    ClusterLogs
    return 1
}

StartCluster()
{
    CLUSTER_DIR=$(mktemp -d /tmp/ternox-slurm.XXXXXX)
    chmod 700 "$CLUSTER_DIR"
    mkdir -p "$CLUSTER_DIR/state" "$CLUSTER_DIR/spool"
    local dir=$CLUSTER_DIR

    # 1. munged with a key, socket, seed and pid file of its own.
    dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
    chmod 400 "$dir/munge.key"
    munged --foreground --force --socket="$dir/munge.socket" --key-file="$dir/munge.key" \
        --pid-file="$dir/munged.pid" --seed-file="$dir/munged.seed" \
        --log-file="$dir/munged.log" >>"$dir/munged.log" 2>&1 &
    CLUSTER_PIDS+=($!)
    local waited
    for waited in $(seq 1 50); do
        [ -S "$dir/munge.socket" ] && break
        kill -0 "${CLUSTER_PIDS[0]}" 2>/dev/null || ClusterFailed "munged stopped" || return 1
        sleep 0.1
    done
    munge --socket="$dir/munge.socket" --no-input | unmunge --socket="$dir/munge.socket" \
        >/dev/null 2>&1 || ClusterFailed "munged does not answer on $dir/munge.socket" || return 1

    # 2. slurm.conf: one node of this machine's cores, one partition, no accounting, no cgroups.
    local host ctldPort slurmdPort cpus
    host=$(hostname -s)
    ctldPort=$(FreePort) || return 1
    slurmdPort=$(FreePort) || return 1
    while [ "$slurmdPort" = "$ctldPort" ]; do slurmdPort=$(FreePort) || return 1; done
    cpus=$(nproc)
    cat >"$dir/slurm.conf" <<CONF
ClusterName=ternox
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctldPort
SlurmdPort=$slurmdPort
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=300
NodeName=ternox-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=ternox Nodes=ternox-node Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$dir/slurm.conf

    # 3. The controller, then the node daemon, both in the foreground of a background job.
    slurmctld -D -c -f "$SLURM_CONF" >>"$dir/slurmctld.out" 2>&1 &
    CLUSTER_PIDS+=($!)
    slurmd -D -N ternox-node -f "$SLURM_CONF" >>"$dir/slurmd.out" 2>&1 &
    CLUSTER_PIDS+=($!)

    # 4. Ready when the node is idle.
    local state="" pid
    for waited in $(seq 1 120); do
        for pid in "${CLUSTER_PIDS[@]}"; do
            kill -0 "$pid" 2>/dev/null || ClusterFailed "daemon $pid stopped" || return 1
        done
        state=$(sinfo -h -N -n ternox-node -o %t 2>/dev/null || true)
        [ "$state" = "idle" ] && return 0
        sleep 0.5
    done
    ClusterFailed "the node is not idle after 60 s (state '$state')"
}

# Waits until every job of this cluster has left the queue, at most `$1` seconds.
WaitForQueue()
{
    local limit=$1 waited
    for waited in $(seq 1 $((limit * 2))); do
        [ -z "$(squeue -h -o %i 2>/dev/null)" ] && return 0
        sleep 0.5
    done
    ClusterFailed "jobs still queued after $limit s: $(squeue -h -o '%i %T %r' | tr '\n' ';')"
}

StopCluster()
{
    [ -n "$CLUSTER_DIR" ] || return 0
    if [ -n "${SLURM_CONF:-}" ] && [ ${#CLUSTER_PIDS[@]} -ge 3 ]; then
        scancel --full --quiet --user=root 2>/dev/null || true
    fi
    local i pid
    # Node daemon first, then the controller, then munged.
    for ((i = ${#CLUSTER_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${CLUSTER_PIDS[$i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    CLUSTER_PIDS=()
    rm -rf "$CLUSTER_DIR"
    CLUSTER_DIR=""
}
