#!/usr/bin/env bash
# The evidence for the default encoder settings: renders the demo music (or
# a clip of a track, --music, from --start) losslessly (x264 at CRF 0), then
# with each candidate setting through the same render pipeline, and prints
# the bit rate, the SSIM against the lossless frames (ffmpeg's ssim filter,
# all planes) and the CPU time each render took. The candidate "default" is
# the render with no --preset or --crf: H.264's own default.
#
#   bench/encoder-quality.sh [--size 720p] [--seconds 20] [--music FILE] [--start S] [--build DIR]
#       ["PRESET CRF [TUNE]" | default ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
size=720p
seconds=20
music=""
start=0
candidates=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --music) music="$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    -*) echo "usage: $0 [--size 720p] [--seconds 20] [--music FILE] [--start S] [--build DIR] [\"PRESET CRF [TUNE]\" | default ...]" >&2; exit 2 ;;
    *) candidates+=("$1"); shift ;;
  esac
done
if [[ ${#candidates[@]} -eq 0 ]]; then
  candidates=(default "ultrafast 22" "ultrafast 23" "superfast 22" "superfast 23" "veryfast 22" "faster 23"
              "medium 23")
fi
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "encoder-quality: build $gridwhirl first" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if [[ -n "$music" ]]; then
  render=("$gridwhirl" render "$music" --start "$start" --duration "$seconds" --size "$size" --fps 60 -q -y)
  what="$(basename "$music") from ${start} s"
else
  render=("$gridwhirl" demo --size "$size" --fps 60 --duration "$seconds" -q -y)
  what="demo music"
fi
"${render[@]}" -o "$scratch/lossless.mp4" --crf 0 --preset ultrafast
echo "$what, ${seconds} s at $size and 60 fps, H.264 in chunks of 2 s (the key frame interval),"
echo "SSIM against the lossless render; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| preset | CRF | tune | Mbit/s | SSIM | CPU s |"
echo "|---|---|---|---|---|---|"
for candidate in "${candidates[@]}"; do
  read -r preset crf tune <<<"$candidate"
  chosen=(--preset "$preset" --crf "$crf" --tune "${tune:-none}")
  [[ "$preset" == default ]] && chosen=() && crf="-"
  cpu=$( { /usr/bin/time -f "%U %S" "${render[@]}" -o "$scratch/candidate.mp4" "${chosen[@]}" 2>&1 1>/dev/null; } |
         awk '{ print $1 + $2 }')
  ssim=$(ffmpeg -hide_banner -nostdin -i "$scratch/candidate.mp4" -i "$scratch/lossless.mp4" \
           -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2)
  bytes=$(stat -c %s "$scratch/candidate.mp4")
  awk -v p="$preset" -v c="$crf" -v t="${tune:--}" -v b="$bytes" -v s="$seconds" -v q="$ssim" -v u="$cpu" \
    'BEGIN { printf "| %s | %s | %s | %.1f | %.4f | %.1f |\n", p, c, t, b * 8 / s / 1e6, q, u }'
done
