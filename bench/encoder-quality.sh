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
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
size=720p
seconds=20
music=""
start=0
usage="usage: $0 [--size 720p] [--seconds 20] [--music FILE] [--start S] [--build DIR] [\"PRESET CRF [TUNE]\" | default ...]"
bench_parse plain --size=size --seconds=seconds --music=music --start=start -- "$@"
candidates=("${bench_words[@]}")
if [[ ${#candidates[@]} -eq 0 ]]; then
  candidates=(default "ultrafast 22" "ultrafast 23" "superfast 22" "superfast 23" "veryfast 22" "faster 23"
              "medium 23")
fi
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need /usr/bin/time "apt-get install time"
bench_scratch

bench_clip "$music" "$start" "$seconds"
render=("$gridwhirl" "${bench_render[@]}" --size "$size" --fps 60 -q -y)
"${render[@]}" -o "$scratch/lossless.mp4" --crf 0 --preset ultrafast
echo "$bench_what, ${seconds} s at $size and 60 fps, H.264 in chunks of 2 s (the key frame interval),"
echo "SSIM against the lossless render; $(bench_machine)"
echo
echo "| preset | CRF | tune | Mbit/s | SSIM | CPU s |"
echo "|---|---|---|---|---|---|"
for candidate in "${candidates[@]}"; do
  read -r preset crf tune <<<"$candidate"
  chosen=(--preset "$preset" --crf "$crf" --tune "${tune:-none}")
  [[ "$preset" == default ]] && chosen=() && crf="-"
  bench_timed "${render[@]}" -o "$scratch/candidate.mp4" "${chosen[@]}" >/dev/null
  ssim=$(bench_ssim "$scratch/candidate.mp4" "$scratch/lossless.mp4")
  awk -v p="$preset" -v c="$crf" -v t="${tune:--}" -v r="$(bench_mbits "$scratch/candidate.mp4" "$seconds")" -v q="$ssim" \
    -v u="$bench_cpu" 'BEGIN { printf "| %s | %s | %s | %s | %.4f | %.1f |\n", p, c, t, r, q, u }'
done
