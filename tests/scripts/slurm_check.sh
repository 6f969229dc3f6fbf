#!/usr/bin/env bash
# Runs scripts/slurm_array.sbatch under a real single-node Slurm on localhost. munged, MariaDB
# (the job accounting that sacct reads lives in slurmdbd, and slurmdbd stores it there), slurmdbd,
# slurmctld and slurmd start with their state, sockets and logs in a temporary directory and on
# free ports; every one is stopped again on exit, by its process id.
#
# The array smooths a folder of four small images, one of them corrupt: sacct must show that
# image's task, and only it, failed; every task must have run on the threads of
# SLURM_CPUS_PER_TASK. After the image is repaired, a rerun of the failed tasks must cover just
# that image and leave the other outputs untouched. Prints the sacct lines of both jobs.
#   usage: slurm_check.sh NLDIFF SOURCE_DIR        (as root: slurmd starts the jobs)
# Needs slurm-wlm, slurmdbd, munge, mariadb-server and imagemagick.
set -euo pipefail
nldiff=$(realpath "$1")
source=$(cd "$2" && pwd)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

for tool in munged mungekey mariadb-install-db mariadbd mariadb-admin slurmdbd slurmctld slurmd \
    sbatch sacct sacctmgr sinfo convert; do
    command -v "$tool" >/dev/null || fail "no $tool (apt-get install slurm-wlm slurmdbd munge mariadb-server imagemagick)"
done
[ "$(id -u)" = 0 ] || fail "slurmd has to run as root"

run=$(mktemp -d "${TMPDIR:-/tmp}/nldiff-slurm.XXXXXX")
chmod 700 "$run"
daemons=() # "name pid", in the order started

# Stops the daemons in the reverse order of their start and waits for each to end.
stop_all() {
    local status=$?
    local i name pid
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
        read -r name pid <<<"${daemons[$i]}"
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            if kill -0 "$pid" 2>/dev/null; then
                echo "$name ($pid) did not stop on SIGTERM; killing it" >&2
                kill -KILL "$pid" 2>/dev/null || true
            fi
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [ $status -ne 0 ]; then
        for log in "$run"/log/*.log; do
            [ -f "$log" ] && {
                echo "--- $log (last lines)" >&2
                tail -n 15 "$log" >&2
            }
        done
    fi
    rm -rf "$run"
    exit $status
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# start NAME COMMAND...: starts a daemon in the foreground of a background job.
start() {
    local name=$1
    shift
    "$@" >>"$run/log/$name.out" 2>&1 &
    daemons+=("$name $!")
}

# wait_for DESCRIPTION COMMAND...: retries the command, each try for at most 10 s, for up to a
# minute.
wait_for() {
    local what=$1
    shift
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
        timeout 10 "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    fail "$what did not come up"
}

free_port() {
    local port
    while true; do
        port=$((20000 + RANDOM % 40000))
        if ! ss -Htln "sport = :$port" | grep -q .; then
            echo "$port"
            return
        fi
    done
}

mkdir -p "$run/log" "$run/etc" "$run/state" "$run/spool" "$run/bin" "$run/work"
ln -s "$nldiff" "$run/bin/nldiff"

# munge: a key of this run only.
mungekey --create --keyfile="$run/munge.key"
start munged munged --foreground --force --key-file="$run/munge.key" --socket="$run/munge.socket" \
    --pid-file="$run/munged.pid" --log-file="$run/log/munged.log" --seed-file="$run/munged.seed"
wait_for munged test -S "$run/munge.socket"

# MariaDB on 127.0.0.1 and a port of its own; root without a password, for slurmdbd.
db_port=$(free_port)
mariadb-install-db --no-defaults --datadir="$run/db" --user=root \
    --auth-root-authentication-method=normal --skip-test-db >"$run/log/install-db.log" 2>&1
start mariadbd mariadbd --no-defaults --datadir="$run/db" --socket="$run/mysql.sock" \
    --port="$db_port" --bind-address=127.0.0.1 --user=root --pid-file="$run/mariadbd.pid" \
    --log-error="$run/log/mariadbd.log" --skip-name-resolve --innodb-buffer-pool-size=32M
wait_for MariaDB mariadb-admin --no-defaults --socket="$run/mysql.sock" -uroot ping

dbd_port=$(free_port)
ctld_port=$(free_port)
slurmd_port=$(free_port)
cluster=nldiffci
auth="AuthType=auth/munge
AuthInfo=socket=$run/munge.socket"
cat >"$run/etc/slurmdbd.conf" <<EOF
$auth
DbdHost=localhost
DbdPort=$dbd_port
SlurmUser=root
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=$db_port
StorageUser=root
StorageLoc=slurm_acct_db
PidFile=$run/slurmdbd.pid
LogFile=$run/log/slurmdbd.log
EOF
chmod 600 "$run/etc/slurmdbd.conf"
# The node offers its CPUs and most of its memory.
cpus=$(nproc)
memory=$(($(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo) * 3 / 4))
cat >"$run/etc/slurm.conf" <<EOF
ClusterName=$cluster
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
$auth
CredType=cred/munge
StateSaveLocation=$run/state
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$run/slurmctld.pid
SlurmdPidFile=$run/slurmd.pid
SlurmctldLogFile=$run/log/slurmctld.log
SlurmdLogFile=$run/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=localhost
AccountingStoragePort=$dbd_port
# The munge socket of the connections to slurmdbd (AuthInfo covers only the others).
AccountingStoragePass=$run/munge.socket
NodeName=localhost CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=batch Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$run/etc/slurm.conf

start slurmdbd slurmdbd -D
wait_for slurmdbd sacctmgr -n list cluster
sacctmgr -i add cluster "$cluster" >/dev/null
start slurmctld slurmctld -D -i
wait_for slurmctld scontrol ping
start slurmd slurmd -D -N localhost
wait_for "the node" sh -c 'sinfo -h -n localhost -o %T | grep -q idle'

# Four small images; c.png is corrupt.
cd "$run/work"
mkdir photos
convert rose: photos/a.png
convert granite: photos/b.png
printf '\x89PNG\r\n\x1a\nbroken' >photos/c.png
convert netscape: -resize 60x photos/d.png
export PATH=$run/bin:$PATH

# submit ARRAY: runs the array over photos into smooth on two CPUs per task, waits for its end
# and prints the job id.
submit() {
    local job
    job=$(sbatch --parsable --array="$1" --cpus-per-task=2 --mem=1G --output='log-%A_%a.out' \
        "$source/scripts/slurm_array.sbatch" photos smooth)
    # Every task has ended when none is left in the queue.
    local until=$((SECONDS + 600))
    while [ $SECONDS -lt $until ]; do
        [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
        sleep 0.5
    done
    [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] || fail "job $job did not end"
    echo "$job"
}

# accounting JOB TASKS: waits until sacct holds a final state for that many tasks; prints
# "JobID|JobName|State|ExitCode" per task.
accounting() {
    local lines until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
        lines=$(sacct -j "$1" -X -n -P -o JobID,JobName,State,ExitCode | grep -E '_[0-9]+\|' || true)
        if [ "$(grep -cE '\|(COMPLETED|FAILED)\|' <<<"$lines")" = "$2" ]; then
            echo "$lines"
            return
        fi
        sleep 0.5
    done
    fail "sacct did not show the $2 tasks of job $1: $lines"
}

job=$(submit 0-3)
lines=$(accounting "$job" 4)
echo "sacct of the array (c.png is corrupt):"
sacct -j "$job" -X -o JobID,JobName,State,ExitCode
expected="${job}_0|nldiff|COMPLETED|0:0
${job}_1|nldiff|COMPLETED|0:0
${job}_2|nldiff|FAILED|1:0
${job}_3|nldiff|COMPLETED|0:0"
[ "$(sort <<<"$lines")" = "$expected" ] || fail "tasks: $lines"
declare -A task=([a]=0 [b]=1 [d]=3)
for name in a b d; do
    [ -s "smooth/$name.png" ] || fail "no smooth/$name.png"
    grep -qx "photos/$name.png: 2 threads" "log-${job}_${task[$name]}.out" \
        || fail "$name: not run on SLURM_CPUS_PER_TASK threads"
done
[ ! -e smooth/c.png ] || fail "smooth/c.png written from a corrupt image"
grep -q "c.png" "log-${job}_2.out" || fail "the failed task does not name its image"

failed=$("$source/scripts/slurm_failed_tasks.sh" "$job")
[ "$failed" = 2 ] || fail "failed tasks: '$failed', expected 2"

# Repaired, the image goes through a rerun of just the failed task.
convert rose: -flop photos/c.png
stamps=$(stat -c '%n %Y.%y' smooth/a.png smooth/b.png smooth/d.png)
rerun=$(submit "$failed")
lines=$(accounting "$rerun" 1)
echo "sacct of the rerun:"
sacct -j "$rerun" -X -o JobID,JobName,State,ExitCode
[ "$lines" = "${rerun}_2|nldiff|COMPLETED|0:0" ] || fail "rerun: $lines"
[ -s smooth/c.png ] || fail "the rerun wrote no smooth/c.png"
[ "$(stat -c '%n %Y.%y' smooth/a.png smooth/b.png smooth/d.png)" = "$stamps" ] \
    || fail "the rerun touched the other outputs"
[ -z "$("$source/scripts/slurm_failed_tasks.sh" "$rerun")" ] || fail "the rerun failed"
echo "slurm array: the corrupt image failed its own task only; the rerun covered just it"
