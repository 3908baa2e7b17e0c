#!/usr/bin/env bash
# A one-machine Slurm cluster renders a 24-frame sequence as a job array of
# four tasks; every frame must be byte-identical to the same sequence
# rendered by one local process. Then one task is cancelled part-way, the
# job is resubmitted with --resume, and the result must again be identical,
# with no partial file ever seen under an output's name.
#
# usage: slurm_farm_test.sh EMULSA BUNDLE EMULSA_SBATCH MAKE_SAMPLE_FRAME
#
# munged, slurmctld and slurmd run from a private folder with a generated
# configuration (loopback only, two CPUs, ports of their own) and are always
# stopped at the end. Exit status 77 (skipped) only where this machine
# cannot run Slurm: not root, or the Debian packages slurm-wlm and munge
# missing.
set -uo pipefail

readonly SKIPPED=77
emulsa=$1 bundle=$2 sbatch_tool=$3 make_frame=$4
export PATH="$PATH:/usr/sbin:/sbin"

skip() {
  echo "SKIPPED: $*"
  exit "$SKIPPED"
}

[ "$(id -u)" -eq 0 ] || skip "the Slurm daemons and munged of this test must be started as root"
for program in munged slurmctld slurmd sbatch squeue scancel sinfo python3; do
  command -v "$program" >/dev/null ||
    skip "$program is not installed (scripts/setup.sh installs slurm-wlm, munge and python3)"
done
# slurmd starts its cgroup plugin whatever the process tracking, so it
# cannot run where no cgroup file system is mounted (a bare chroot).
grep -q ' /sys/fs/cgroup ' /proc/mounts 2>/dev/null ||
  skip "no cgroup file system is mounted at /sys/fs/cgroup, which slurmd needs to start"

work=$(mktemp -d /tmp/emulsa-farm-test.XXXXXX)
chmod 755 "$work"  # munged wants every folder above its socket searchable
monitor_pid=""

show_logs() {
  for log in "$work"/log/*.log "$work"/munge/munged.log "$work"/jobs/*.log; do
    [ -f "$log" ] || continue
    echo "---- $log (last lines)"
    tail -n 15 "$log"
  done
}

fail() {
  echo "FAILED: $*"
  show_logs
  exit 1
}

# Stops a daemon by the pid in its pid file and waits for it to go.
stop_daemon() {
  local pid_file=$1 pid
  [ -s "$pid_file" ] || return 0
  pid=$(cat "$pid_file")
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.2
  done
  kill -KILL "$pid" 2>/dev/null
}

cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  if [ -s "$work/slurmctld.pid" ]; then
    scancel --quiet --user=root 2>/dev/null
    for _ in $(seq 50); do
      [ -z "$(squeue --noheader 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  stop_daemon "$work/slurmd.pid"
  stop_daemon "$work/slurmctld.pid"
  stop_daemon "$work/munge/munged.pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two free TCP ports on the loopback interface.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')

mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log" "$work/jobs"
chmod 755 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munged --socket="$work/munge/munge.socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" || fail "munged did not start"

node=$(hostname -s)
cat >"$work/slurm.conf" <<EOF
ClusterName=emulsafarm
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/builtin
ReturnToService=2
MinJobAge=600
KillWait=10
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=farm Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work/slurm.conf"
slurmctld -f "$SLURM_CONF" || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"
for _ in $(seq 100); do
  [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] || fail "the Slurm node did not come up"
echo "Slurm cluster of one node up (ports $ctld_port, $slurmd_port)"

# 24 input frames; the grain and the weave make every output frame different.
cd "$work" || exit 1
mkdir in local "farm '4' tasks" resumed  # a name no shell may split or expand
# Large enough that the frames after the first of a task (one render
# thread each) take longer than a cancellation needs to reach it (see 2.).
"$make_frame" in/shot.0001.exr --width 960 --height 540 || fail "no input frame"
for f in $(seq 2 24); do cp in/shot.0001.exr "in/shot.$(printf %04d "$f").exr"; done
settings=(--bundle "$bundle" --set negStock=500T --set printStock=Classic --set grain=0.8
          --set halation=0.5 --set weave=1)

"$emulsa" render --threads 2 "${settings[@]}" in/shot.####.exr local/shot.####.exr 2>local.log ||
  fail "local render failed: $(tail -n 1 local.log)"
cmp -s local/shot.0001.exr local/shot.0002.exr && fail "frames 1 and 2 are identical: the test would prove nothing"

# Every output frame of a folder is byte-identical to the local one.
check_identical() {
  local folder=$1 f name
  for f in $(seq 1 24); do
    name=shot.$(printf %04d "$f").exr
    [ -f "$folder/$name" ] || fail "$folder/$name is missing"
    cmp -s "$folder/$name" "local/$name" || fail "$folder/$name differs from the local render"
  done
}

farm() {
  timeout 150 "$sbatch_tool" "$@"
}

# 1. The whole sequence as four tasks.
job=$(farm submit --chunks 4 --wait --interval 0.5 --emulsa "$emulsa" --log-dir jobs -- \
  in/shot.####.exr "farm '4' tasks/shot.####.exr" "${settings[@]}") || fail "the job array did not succeed"
job=$(head -n 1 <<<"$job")
for task in 1 2 3 4; do
  grep -q "^emulsa: chunk $task/4: 6 frames" "jobs/emulsa-${job}_$task.log" ||
    fail "task $task did not render a chunk of six frames"
done
check_identical "farm '4' tasks"
farm progress --log-dir jobs "$job" >progress.log 2>&1 || fail "progress failed: $(cat progress.log)"
grep -q "job $job: 24 of 24 frames done; tasks: 4 done, 0 running, 0 pending, 0 failed" progress.log ||
  fail "progress does not report the finished job: $(cat progress.log)"
echo "4 tasks: 24 frames identical to the local render"

# 2. Cancel one task part-way, then resume. Meanwhile every file under an
# output's name must be the complete frame.
(
  while :; do
    for out in resumed/shot.*.exr; do
      [ -f "$out" ] || continue
      cmp -s "$out" "local/${out#resumed/}" || echo "$out" >>partial-seen.txt
      echo >>checks.txt
    done
    sleep 0.05
  done
) &
monitor_pid=$!

job=$(farm submit --chunks 4 --emulsa "$emulsa" --log-dir jobs -- \
  in/shot.####.exr resumed/shot.####.exr "${settings[@]}" 2>/dev/null) || fail "submission failed"
for _ in $(seq 600); do
  [ -f resumed/shot.0007.exr ] && break  # the first frame of task 2
  sleep 0.05
done
[ -f resumed/shot.0007.exr ] || fail "task 2 wrote no frame"
scancel "${job}_2" || fail "scancel failed"
farm wait --interval 0.5 --log-dir jobs "$job" >wait.log 2>&1 && fail "the job succeeded although task 2 was cancelled"
grep -q "task 2: failed" wait.log || fail "the progress report does not show task 2 failed: $(cat wait.log)"
written=$(ls resumed/shot.00{07..12}.exr 2>/dev/null | wc -l)
[ "$written" -ge 1 ] && [ "$written" -lt 6 ] || fail "task 2 was not stopped part-way ($written of 6 frames)"
leftovers=$(find resumed -name '.*partial*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "the cancelled task left $leftovers temporary files"

job=$(farm submit --chunks 4 --resume --wait --interval 0.5 --emulsa "$emulsa" --log-dir jobs -- \
  in/shot.####.exr resumed/shot.####.exr "${settings[@]}") || fail "the resumed job did not succeed"
job=$(head -n 1 <<<"$job")
grep -q "^emulsa: chunk 2/4: 6 frames (7 to 12), $written already complete, $((6 - written)) to render" \
  "jobs/emulsa-${job}_2.log" || fail "the resumed task 2 did not skip its $written finished frames"
grep -q "6 already complete, 0 to render" "jobs/emulsa-${job}_1.log" || fail "the resumed task 1 rendered again"

kill "$monitor_pid" && wait "$monitor_pid" 2>/dev/null
monitor_pid=""
[ -s partial-seen.txt ] && fail "incomplete frames were seen in place: $(sort -u partial-seen.txt | tr '\n' ' ')"
[ -s checks.txt ] || fail "the watcher never saw an output"
check_identical resumed
echo "task 2 cancelled after $written of 6 frames, resumed: 24 frames identical, no partial file ever in place"
echo "PASSED"
