#!/usr/bin/env bash
# The library render on a real Slurm cluster: a one-node cluster on
# loopback (munged, slurmctld and slurmd started here on a generated
# configuration in a temporary folder), the shipped job script submitted as
# an array of 3 over a generated library of 7 short tracks in two
# subfolders, and the results held against plain local renders:
#   - every output exists, byte for byte the local render of its track;
#   - the tasks' shared report has one line per track;
#   - a cancelled array task, resubmitted with the same array, completes the
#     set without redoing the tracks that were done.
# Every daemon started here is stopped by its pid on every way out.
# Needs root (the daemons run as root and munged as the munge user).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
gridwhirl="$root/build/release/bin/gridwhirl"
job_script="$root/packaging/slurm/render-library.sbatch"
# What the tracks are rendered with: small and short, so the test is about
# the jobs, not the pictures.
render_options=(--size 160x96 --fps 12 -q)

skip() { exec "$root/scripts/skip-stage.sh" "the library render on a Slurm cluster" "$1"; }
for tool in munged slurmctld slurmd sbatch squeue scancel scontrol sinfo ffmpeg; do
  command -v "$tool" >/dev/null || [[ -x "/usr/sbin/$tool" ]] || skip "$tool is not installed (Debian's slurm-wlm and munge)"
done
[[ $(id -u) -eq 0 ]] || skip "the one-node cluster's daemons need root"
id munge >/dev/null 2>&1 || skip "there is no munge user (Debian's munge package makes it)"
# Debian 12's slurmd will not start without the cgroup file system, which a
# booted machine mounts and a bare chroot or a plain container does not.
case "$(stat -f -c %T /sys/fs/cgroup 2>/dev/null)" in
  cgroup2fs | tmpfs) ;;
  *) skip "slurmd needs the cgroup file system at /sys/fs/cgroup, and this machine (a chroot or a container?) has none mounted" ;;
esac
[[ -x "$gridwhirl" ]] || { echo "test-cluster: build gridwhirl first ($gridwhirl)" >&2; exit 1; }
export PATH="$PATH:/usr/sbin"

work="$(mktemp -d /tmp/gridwhirl-cluster.XXXXXX)"
chmod 755 "$work"
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_daemons EXIT
fail() {
  echo "test-cluster: $1" >&2
  local log
  for log in "$work"/log/*.log "$work"/munge/munged.log; do
    [[ -f "$log" ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds="$1"; shift
  local tries=$((seconds * 5))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [[ $tries -gt 0 ]] || return 1
    sleep 0.2
  done
}
pid_from() { local file="$1"; wait_for 20 test -s "$file" || fail "no pid file $file"; pids+=("$(cat "$file")"); }

# munged, with a key of its own, as the munge user.
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chown -R munge:munge "$work/munge"
chmod 700 "$work/munge"
chmod 400 "$work/munge/munge.key"
su -s /bin/sh munge -c "munged --force --key-file='$work/munge/munge.key' \
  --socket='$work/munge/munge.socket' --pid-file='$work/munge/munged.pid' \
  --log-file='$work/munge/munged.log' --seed-file='$work/munge/seed'" ||
  fail "munged did not start"
pid_from "$work/munge/munged.pid"

# Two free ports on loopback for the controller and the node.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}
host="$(hostname -s)"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=gridwhirl-test
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
NodeName=$host CPUs=4 State=UNKNOWN
PartitionName=render Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -i -f "$SLURM_CONF" || fail "slurmctld did not start"
pid_from "$work/slurmctld.pid"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"
pid_from "$work/slurmd.pid"
node_idle() { [[ "$(sinfo -h -o %T 2>/dev/null)" == idle ]]; }
wait_for 60 node_idle || fail "the one-node cluster did not come up within 60 s (sinfo: $(sinfo -h 2>&1))"

# The library: 7 short tracks of different tones in two subfolders.
library="$work/library"
mkdir -p "$library/first album" "$library/second"
tracks=("first album/01 low.wav" "first album/02 mid.wav" "first album/03 high.wav"
        "second/a.wav" "second/b.wav" "second/c.wav" "second/d.wav")
frequency=110
for track in "${tracks[@]}"; do
  ffmpeg -v error -f lavfi -i "sine=frequency=$frequency:duration=1.5:sample_rate=22050" \
    -ac 2 "file:$library/$track"
  frequency=$((frequency * 3 / 2))
done
echo "not music" >"$library/second/notes.txt"

# Each track rendered locally, the way the cluster's tasks must match.
reference="$work/reference"
for track in "${tracks[@]}"; do
  mkdir -p "$reference/$(dirname "$track")"
  "$gridwhirl" render "$library/$track" -o "$reference/${track%.wav}.mp4" "${render_options[@]}"
done

# Submits the job script as an array of 3 and waits for it (bounded).
submit() {
  local output="$1"; shift
  sbatch --parsable --array=0-2 --cpus-per-task=1 --chdir="$work" \
    --output="$work/log/task-%A_%a.log" --export=ALL,GRIDWHIRL="$gridwhirl" "$@" \
    "$job_script" "$library" "$output" "${render_options[@]}"
}
job_done() { [[ -z "$(squeue -h -j "$1" 2>/dev/null)" ]]; }
wait_job() { wait_for 300 job_done "$1" || fail "job $1 did not finish within 300 s"; }
check_outputs() {
  local output="$1" track
  for track in "${tracks[@]}"; do
    local video="$output/${track%.wav}.mp4"
    [[ -f "$video" ]] || fail "the cluster did not write $video"
    cmp -s "$video" "$reference/${track%.wav}.mp4" ||
      fail "$video is not the same bytes as the local render of $track"
  done
  [[ ! -e "$output/second/notes.mp4" ]] || fail "a file that is not music was rendered"
}
report_lines() { grep -c . "$1/render-report.jsonl"; }

echo "== an array of 3 over 7 tracks"
output="$work/videos"
job="$(submit "$output")"
wait_job "$job"
check_outputs "$output"
[[ "$(report_lines "$output")" == 7 ]] ||
  fail "the report has $(report_lines "$output") lines for 7 tracks: $(cat "$output/render-report.jsonl")"
grep -q '"status":"rendered"' "$output/render-report.jsonl" || fail "the report does not say the tracks were rendered"
echo "   7 videos, each the same bytes as its local render; 7 report lines"

echo "== a cancelled task, then the array resubmitted"
output="$work/resubmitted"
job="$(submit "$output" --hold)"
scontrol release "${job}_0" "${job}_1" >/dev/null
scancel "${job}_2"
wait_job "$job"
done_before="$(cd "$output" && find . -name '*.mp4' -printf '%i %T@ %P\n' | sort)"
[[ "$(grep -c . <<<"$done_before")" -lt 7 ]] || fail "the cancelled task rendered its tracks anyway"
job="$(submit "$output")"
wait_job "$job"
check_outputs "$output"
while read -r inode mtime name; do
  [[ "$(find "$output/$name" -printf '%i %T@')" == "$inode $mtime" ]] ||
    fail "$name was rendered again although it was done"
done <<<"$done_before"
skipped="$(grep -c '"status":"skipped"' "$output/render-report.jsonl" || true)"
[[ "$skipped" == "$(grep -c . <<<"$done_before")" ]] ||
  fail "the resubmitted array reports $skipped skipped tracks, not the $(grep -c . <<<"$done_before") that were done"
echo "   the cancelled task's tracks rendered on resubmission, the $skipped done ones kept"
echo "test-cluster: every check passed"
