#!/usr/bin/env bash
# Does the picture survive a video site? For each look, renders a stretch of
# real music at 1080p60 twice through the same pipeline: losslessly (x264 at
# CRF 0) as the reference, and with the default encoder settings, timed, for
# the render speed. The lossless render is then re-encoded the way a video
# site serves it (x264 at 8 Mbit/s, 1080p60) and compared with itself by
# ffmpeg's ssim filter (all planes). Each row compares a look's re-encode
# with that look's own lossless frames; the speed is the default-settings
# render's, against the music's duration.
#
#   bench/publish-look-ssim.sh [--music FILE] [--start S] [--seconds N] [--rate 8M] [--build DIR] ["OPTIONS" ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
music=/work/music/battle-epic.ogg
start=60
seconds=20
rate=8M
looks=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --music) music="$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    ""|*" "*) looks+=("$1"); shift ;;
    -*) echo "usage: $0 [--music FILE] [--start S] [--seconds N] [--rate 8M] [--build DIR] [\"OPTIONS\" ...]" >&2
        exit 2 ;;
    *) looks+=("$1"); shift ;;
  esac
done
if [[ ${#looks[@]} -eq 0 ]]; then
  looks=("" "--supersample 2" "--glow" "--supersample 2 --glow" "--spectrum log" "--spectrum log --range auto"
         "--look publish" "--look publish --layout full --title Title --artist Artist")
fi
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "publish-look-ssim: build $gridwhirl first" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

echo "$(basename "$music") from ${start} s for ${seconds} s at 1080p60; each look's re-encode at $rate (x264"
echo "medium, 1080p60) against its own lossless render (SSIM, all planes); speed of the default-settings render;"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo
echo "| options | SSIM at $rate | speed (x real time) | render s |"
echo "|---|---|---|---|"
for look in "${looks[@]}"; do
  read -r -a options <<<"$look"
  render=("$gridwhirl" render "$music" --size 1080p --fps 60 --start "$start" --duration "$seconds" --defaults -q -y
          "${options[@]}")
  "${render[@]}" -o "$scratch/lossless.mp4" --crf 0 --preset ultrafast
  begin=$(date +%s.%N)
  "${render[@]}" -o "$scratch/default.mp4"
  end=$(date +%s.%N)
  ffmpeg -hide_banner -nostdin -v error -y -i "$scratch/lossless.mp4" -an -c:v libx264 -preset medium -b:v "$rate" \
    -maxrate "$rate" -bufsize 16M -pix_fmt yuv420p "$scratch/site.mp4"
  ssim=$(ffmpeg -hide_banner -nostdin -i "$scratch/site.mp4" -i "$scratch/lossless.mp4" \
           -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2)
  name="${look:-(none: the plain frame)}"
  awk -v o="$name" -v q="$ssim" -v b="$begin" -v e="$end" -v s="$seconds" \
    'BEGIN { printf "| %s | %.4f | %.2f | %.1f |\n", o, q, s / (e - b), e - b }'
done
