#!/usr/bin/env bash
# Each codec's cost at 1080p60: renders the demo music once losslessly
# (x264 at CRF 0, the reference), then with each codec's default settings
# (or the encoder options given), and prints per render the CPU seconds per
# second of video (gridwhirl and every ffmpeg it started), the wall time as
# a multiple of real time, the peak resident size of the whole process tree
# (sampled every 50 ms), the file's bit rate and its SSIM against the
# lossless frames (ffmpeg's ssim filter, all planes, frames paired by their
# number in one time base: Matroska's millisecond times, and its first
# frame's start, would pair some with their neighbours).
#
#   bench/codec-speed.sh [--seconds 20] [--size 1080p] [--cores N] [--build DIR] ["CODEC [OPTION ...]" ...]
#
# such as "vp9" "hevc --preset ultrafast" "h264". --cores pins the run to
# the first N cores (default: all of them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
seconds=20
size=1080p
cores=$(nproc)
candidates=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    -*) echo "usage: $0 [--seconds 20] [--size 1080p] [--cores N] [--build DIR] [\"CODEC [OPTION ...]\" ...]" >&2; exit 2 ;;
    *) candidates+=("$1"); shift ;;
  esac
done
if [[ ${#candidates[@]} -eq 0 ]]; then candidates=("h264" "vp9" "hevc"); fi
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "codec-speed: build $gridwhirl first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "codec-speed: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

render=(taskset -c "0-$((cores - 1))" "$gridwhirl" demo --size "$size" --fps 60 --duration "$seconds" -q -y)
XDG_CONFIG_HOME="$scratch/config" "${render[@]}" -o "$scratch/lossless.mp4" --codec h264 --crf 0 --preset ultrafast

# The resident size (KB) of a process and all of its descendants.
tree_kb() {
  local pids="$1" all="$1" next
  while [[ -n "$pids" ]]; do
    next=$(pgrep -d, -P "$pids" 2>/dev/null || true)
    [[ -n "$next" ]] && all="$all,$next"
    pids="$next"
  done
  { ps -o rss= -p "$all" 2>/dev/null || true; } | awk '{ s += $1 } END { print s + 0 }'
}

echo "demo music, $seconds s at $size and 60 fps on $cores of $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "CPU s per video s: user + system of gridwhirl and its ffmpeg processes; speed: seconds of video per wall second"
echo "SSIM against the lossless render (x264 CRF 0) of the same frames"
echo
echo "| codec and options | CPU s per video s | wall s | speed | peak tree MB | Mbit/s | SSIM | load |"
echo "|---|---|---|---|---|---|---|---|"
for candidate in "${candidates[@]}"; do
  read -r -a words <<<"$candidate"
  codec="${words[0]}"
  extension=mp4
  if [[ "$codec" == vp9 ]]; then extension=webm; fi
  out="$scratch/candidate.$extension"
  start=$(date +%s.%N)
  XDG_CONFIG_HOME="$scratch/config" /usr/bin/time -f "%U %S" -o "$scratch/time.txt" \
    "${render[@]}" -o "$out" --codec "${words[@]}" &
  timer=$!
  peak=0
  while kill -0 "$timer" 2>/dev/null; do
    now=$(tree_kb "$timer")
    if (( now > peak )); then peak=$now; fi
    sleep 0.05
  done
  wait "$timer"
  end=$(date +%s.%N)
  load=$(cut -d' ' -f1 /proc/loadavg)
  cpu=$(awk '{ print $1 + $2 }' "$scratch/time.txt")
  ssim=$(ffmpeg -hide_banner -nostdin -i "$out" -i "$scratch/lossless.mp4" \
           -lavfi "[0:v]settb=1/60,setpts=N[a];[1:v]settb=1/60,setpts=N[b];[a][b]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2)
  bytes=$(stat -c %s "$out")
  awk -v c="$candidate" -v u="$cpu" -v s="$seconds" -v a="$start" -v e="$end" -v p="$peak" -v b="$bytes" -v q="$ssim" -v l="$load" \
    'BEGIN { printf "| %s | %.2f | %.1f | %.2fx | %.0f | %.1f | %.4f | %s |\n", c, u / s, e - a, s / (e - a), p / 1024, b * 8 / s / 1e6, q, l }'
done
