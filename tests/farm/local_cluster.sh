# shellcheck shell=bash
# A one-node Slurm cluster of the test's own, for the farm tests: munged, slurmctld and slurmd
# with every file (configuration, key, sockets, state, logs) in one temporary folder, listening
# on loopback only, stopped by cluster_stop. Sourced by the tests; needs root (the daemons
# switch users and own their files).
#
#   cluster_start FOLDER CPUS   starts it; exports SLURM_CONF for sbatch, squeue, scontrol
#   cluster_stop                cancels what still runs, stops the daemons it started
#
# cluster_start returns 77 with the reason on stderr when Slurm cannot run here (not root, not
# installed), and 1 with the daemon's last words when it is there and yet does not start.

cluster_folder=""

cluster_skip() {
  echo "SKIP: $*" >&2
  return 77
}

cluster_fail() {
  echo "local cluster: $*" >&2
  return 1
}

# A TCP port on loopback that nothing answers on. Not reserved: the caller retries on a clash.
# Taken below the range the kernel gives connections their local ports from: a port in it may be
# held by another test's connection, which the probe cannot see but bind() refuses.
cluster_free_port() {
  local port first=20000 count=40000 ephemeral=32768
  read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  if [ "$ephemeral" -gt $((first + 1000)) ]; then count=$((ephemeral - first)); fi
  for _ in $(seq 1 50); do
    port=$((first + RANDOM % count))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

cluster_write_config() {
  local folder=$1 cpus=$2 ctld_port=$3 slurmd_port=$4
  cat >"$folder/slurm.conf" <<EOF
ClusterName=recurvafarm
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$folder/munge/socket
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0,sched_interval=1
SlurmdParameters=config_overrides
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
KillWait=2
MinJobAge=600
# Small, so that a test can go over it with a short render.
MaxArraySize=64
NodeName=farmnode NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=$cpus State=UNKNOWN
PartitionName=farm Nodes=farmnode Default=YES MaxTime=INFINITE State=UP
EOF
}

# Waits up to $2 seconds for the command in $3... to succeed.
cluster_wait_for() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      echo "local cluster: $what did not happen within $seconds s" >&2
      return 1
    fi
    sleep 0.1
  done
}

cluster_node_idle() {
  sinfo --noheader --nodes=farmnode --format=%t | grep -qx idle
}

cluster_start() {
  local folder=$1 cpus=$2
  if [ "$(id -u)" -ne 0 ]; then
    cluster_skip "the local Slurm cluster needs root (munged, slurmctld and slurmd switch users)"
    return
  fi
  local program
  for program in munged mungekey slurmctld slurmd sbatch squeue scontrol sinfo; do
    if ! command -v "$program" >/dev/null; then
      cluster_skip "$program is not installed (Debian: slurm-wlm, munge)"
      return
    fi
  done
  cluster_folder=$folder
  mkdir -p "$folder/munge" "$folder/state" "$folder/spool"
  chmod 700 "$folder" "$folder/munge"
  mungekey --create --keyfile="$folder/munge/key" >/dev/null 2>&1 ||
    dd if=/dev/urandom of="$folder/munge/key" bs=1024 count=1 status=none
  chmod 600 "$folder/munge/key"
  if ! munged --force --socket="$folder/munge/socket" --key-file="$folder/munge/key" \
    --pid-file="$folder/munge/pid" --log-file="$folder/munge/log" \
    --seed-file="$folder/munge/seed" 2>"$folder/munge/start.err"; then
    cluster_fail "munged cannot start: $(tr '\n' ' ' <"$folder/munge/start.err")"
    return
  fi

  export SLURM_CONF=$folder/slurm.conf
  local attempt ctld_port slurmd_port
  for attempt in 1 2 3; do
    ctld_port=$(cluster_free_port) || continue
    slurmd_port=$(cluster_free_port) || continue
    [ "$ctld_port" != "$slurmd_port" ] || continue
    cluster_write_config "$folder" "$cpus" "$ctld_port" "$slurmd_port"
    # -i: a fresh state, nothing recovered from an earlier run
    slurmctld -i -f "$SLURM_CONF" 2>>"$folder/start.err" &&
      cluster_wait_for "slurmctld answering" 15 scontrol ping &&
      break
    cluster_stop_daemon "$folder/slurmctld.pid"
    echo "local cluster: slurmctld did not start (attempt $attempt)" >>"$folder/start.err"
  done
  if ! scontrol ping >/dev/null 2>&1; then
    cluster_fail "slurmctld cannot start: $(tail -n 3 "$folder/slurmctld.log" 2>/dev/null | tr '\n' ' ')"
    return
  fi
  if ! slurmd -N farmnode -f "$SLURM_CONF" 2>>"$folder/start.err" ||
    ! cluster_wait_for "the node registering" 20 cluster_node_idle; then
    cluster_fail "slurmd cannot start: $(tail -n 3 "$folder/slurmd.log" 2>/dev/null | tr '\n' ' ')"
    return
  fi
}

# Stops the daemon whose pid file is $1 (TERM, then KILL after 5 s).
cluster_stop_daemon() {
  local pid_file=$1 pid
  [ -s "$pid_file" ] || return 0
  pid=$(cat "$pid_file")
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cluster_stop() {
  [ -n "$cluster_folder" ] || return 0
  if [ -s "$cluster_folder/slurmctld.pid" ]; then
    scancel --full --partition=farm >/dev/null 2>&1 || true
    cluster_wait_for "the jobs ending" 10 cluster_no_jobs || true
  fi
  cluster_stop_daemon "$cluster_folder/slurmd.pid"
  cluster_stop_daemon "$cluster_folder/slurmctld.pid"
  cluster_stop_daemon "$cluster_folder/munge/pid"
  cluster_folder=""
}

cluster_no_jobs() {
  [ -z "$(squeue --noheader --format=%i --partition=farm --states=PD,R,CG,CF)" ]
}
