#!/usr/bin/env bash
# How fast does a composed video render? Renders the same stretch of real
# music at 1080p60 to H.264 (the default encoder settings) with
# `--look publish --layout full` (the plug-in's frame drawn at 3840x2160 and
# filtered down, the glow, the title and artist over the landscape) and,
# as the baseline, with no composition option at all, taking turns (plain,
# publish, plain, publish ...) so that a change in the machine's load falls
# on both. For each run: the wall time, the multiple of real time (the
# music's seconds over the wall's; the target for publish is 1.5 or more) and
# the CPU seconds of the whole process tree (gridwhirl and its ffmpegs),
# then the medians. The machine's load is printed: other work on it slows
# both.
#
#   bench/publish-realtime.sh [--music FILE] [--start S] [--seconds N] [--runs N] [--layout NAME] [--build DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
music=/work/music/battle-epic.ogg
start=60
seconds=20
runs=3
layout=full
usage="usage: $0 [--music FILE] [--start S] [--seconds N] [--runs N] [--layout NAME] [--build DIR]"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --music) music="$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --layout) layout="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "publish-realtime: build $gridwhirl first" >&2; exit 1; }
[[ -f "$music" ]] || { echo "publish-realtime: no music file $music (give --music FILE)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Runs one render; prints "WALL CPU" in seconds (CPU: user and system time
# of the process and every child it waited for).
render() {
  local look="$1" report="$scratch/time" output="$scratch/out.mp4"
  local options=()
  [[ "$look" == publish ]] && options=(--look publish --layout "$layout")
  rm -f "$output"
  local TIMEFORMAT='%R %U %S'
  { time "$gridwhirl" render "$music" -o "$output" --start "$start" --duration "$seconds" --size 1920x1080 \
      --fps 60 "${options[@]}" -q -y >/dev/null 2>"$scratch/err"; } 2>"$report" ||
    { echo "publish-realtime: the $look render failed: $(cat "$scratch/err")" >&2; exit 1; }
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$report"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "gridwhirl render, $seconds s of $(basename "$music") from $start s, 1920x1080 at 60 fps, H.264 defaults"
echo "publish: --look publish --layout $layout; plain: no composition option (the baseline)"
echo "$(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | look | wall s | x real time | CPU s |"
echo "|---|---|---|---|---|"
declare -A walls cpus
for ((run = 1; run <= runs; ++run)); do
  for look in plain publish; do
    read -r wall cpu < <(render "$look")
    walls[$look]+="$wall "
    cpus[$look]+="$cpu "
    awk -v r="$run" -v l="$look" -v w="$wall" -v c="$cpu" -v m="$seconds" \
      'BEGIN { printf "| %d | %s | %.2f | %.2f | %.1f |\n", r, l, w, m / w, c }'
  done
done
echo
for look in plain publish; do
  wall=$(tr ' ' '\n' <<<"${walls[$look]}" | grep . | median)
  cpu=$(tr ' ' '\n' <<<"${cpus[$look]}" | grep . | median)
  awk -v l="$look" -v w="$wall" -v c="$cpu" -v m="$seconds" \
    'BEGIN { printf "median %-7s %.2f s wall, %.2f x real time, %.1f CPU s\n", l, w, m / w, c }'
done
echo "target: publish at 1.5 x real time or more"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
