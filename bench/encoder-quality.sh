#!/usr/bin/env bash
# The evidence for the default encoder settings: renders the demo music
# losslessly (x264 at CRF 0), then with each candidate setting through the
# same render pipeline, and prints the bit rate, the SSIM against the
# lossless frames (ffmpeg's ssim filter, all planes) and the CPU time each
# render took.
#
#   bench/encoder-quality.sh [--size 720p] [--seconds 20] [--build DIR] ["PRESET CRF [TUNE]" ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
size=720p
seconds=20
candidates=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    -*) echo "usage: $0 [--size 720p] [--seconds 20] [--build DIR] [\"PRESET CRF [TUNE]\" ...]" >&2; exit 2 ;;
    *) candidates+=("$1"); shift ;;
  esac
done
if [[ ${#candidates[@]} -eq 0 ]]; then
  candidates=("superfast 21" "superfast 23" "superfast 23 animation" "veryfast 22" "veryfast 23"
              "faster 23" "medium 24" "medium 23")
fi
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "encoder-quality: build $gridwhirl first" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

render=("$gridwhirl" demo --size "$size" --fps 60 --duration "$seconds" -q -y)
"${render[@]}" -o "$scratch/lossless.mp4" --crf 0 --preset ultrafast
echo "demo music, ${seconds} s at $size and 60 fps, H.264 in chunks of 2 s (the key frame interval),"
echo "SSIM against the lossless render; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| preset | CRF | tune | Mbit/s | SSIM | CPU s |"
echo "|---|---|---|---|---|---|"
for candidate in "${candidates[@]}"; do
  read -r preset crf tune <<<"$candidate"
  cpu=$( { /usr/bin/time -f "%U %S" "${render[@]}" -o "$scratch/candidate.mp4" --preset "$preset" --crf "$crf" \
             --tune "${tune:-none}" 2>&1 1>/dev/null; } | awk '{ print $1 + $2 }')
  ssim=$(ffmpeg -hide_banner -nostdin -i "$scratch/candidate.mp4" -i "$scratch/lossless.mp4" \
           -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2)
  bytes=$(stat -c %s "$scratch/candidate.mp4")
  awk -v p="$preset" -v c="$crf" -v t="${tune:--}" -v b="$bytes" -v s="$seconds" -v q="$ssim" -v u="$cpu" \
    'BEGIN { printf "| %s | %s | %s | %.1f | %.4f | %.1f |\n", p, c, t, b * 8 / s / 1e6, q, u }'
done
