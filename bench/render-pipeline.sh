#!/usr/bin/env bash
# Times the whole render pipeline (audio, spectra, plug-in, colour conversion,
# ffmpeg with x264 and AAC) on the 30-second demo music at 60 frames a second
# and reports each size as a multiple of real time.
#
#   bench/render-pipeline.sh [--cores N] [--build DIR]
#
# --cores N pins the run to the first N processors (taskset), to see what a
# smaller machine gets; --build picks the build folder (default build/release).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
cores=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--cores N] [--build DIR]" >&2; exit 2 ;;
  esac
done
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "render-pipeline: build $gridwhirl first" >&2; exit 1; }

pin=()
if [[ -n "$cores" ]]; then pin=(taskset -c "0-$((cores - 1))"); fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

music_seconds=30
echo "render pipeline, demo music ${music_seconds} s at 60 fps, ${cores:-$(nproc)} cores"
for size in 1280x720 1920x1080; do
  start=$(date +%s.%N)
  "${pin[@]}" "$gridwhirl" demo --size "$size" --fps 60 --quiet -y -o "$scratch/demo.mp4"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v m="$music_seconds" -v size="$size" \
    'BEGIN { t = e - s; printf "%-10s %6.2f s  %5.2fx real time  %6.1f frames/s\n", size, t, m / t, m * 60 / t }'
done
