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
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
music=/work/music/battle-epic.ogg
start=60
seconds=20
rate=8M
usage="usage: $0 [--music FILE] [--start S] [--seconds N] [--rate 8M] [--build DIR] [\"OPTIONS\" ...]"
# Every other word is a look: the render options, as one word.
bench_parse any --music=music --start=start --seconds=seconds --rate=rate -- "$@"
looks=("${bench_words[@]}")
if [[ ${#looks[@]} -eq 0 ]]; then
  looks=("" "--supersample 2" "--glow" "--supersample 2 --glow" "--spectrum log" "--spectrum log --range auto"
         "--look publish" "--look publish --layout full --title Title --artist Artist")
fi
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need /usr/bin/time "apt-get install time"
bench_scratch
bench_clip "$music" "$start" "$seconds"

echo "$bench_what for ${seconds} s at 1080p60; each look's re-encode at $rate (x264"
echo "medium, 1080p60) against its own lossless render (SSIM, all planes); speed of the default-settings render;"
echo "$(bench_machine)"
echo
echo "| options | SSIM at $rate | speed (x real time) | render s |"
echo "|---|---|---|---|"
for look in "${looks[@]}"; do
  read -r -a options <<<"$look"
  render=("$gridwhirl" "${bench_render[@]}" --size 1080p --fps 60 --defaults -q -y "${options[@]}")
  "${render[@]}" -o "$scratch/lossless.mp4" --crf 0 --preset ultrafast
  bench_timed "${render[@]}" -o "$scratch/default.mp4"
  ffmpeg -hide_banner -nostdin -v error -y -i "$scratch/lossless.mp4" -an -c:v libx264 -preset medium -b:v "$rate" \
    -maxrate "$rate" -bufsize 16M -pix_fmt yuv420p "$scratch/site.mp4"
  ssim=$(bench_ssim "$scratch/site.mp4" "$scratch/lossless.mp4")
  name="${look:-(none: the plain frame)}"
  awk -v o="$name" -v q="$ssim" -v w="$bench_wall" -v s="$seconds" \
    'BEGIN { printf "| %s | %.4f | %.2f | %.1f |\n", o, q, s / w, w }'
done
