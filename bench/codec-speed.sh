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
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
seconds=20
size=1080p
cores=$(nproc)
usage="usage: $0 [--seconds 20] [--size 1080p] [--cores N] [--build DIR] [\"CODEC [OPTION ...]\" ...]"
bench_parse plain --seconds=seconds --size=size --cores=cores -- "$@"
candidates=("${bench_words[@]}")
if [[ ${#candidates[@]} -eq 0 ]]; then candidates=("h264" "vp9" "hevc"); fi
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need /usr/bin/time "apt-get install time"
bench_scratch

bench_clip "" 0 "$seconds"
render=(taskset -c "0-$((cores - 1))" "$gridwhirl" "${bench_render[@]}" --size "$size" --fps 60 -q -y)
XDG_CONFIG_HOME="$scratch/config" "${render[@]}" -o "$scratch/lossless.mp4" --codec h264 --crf 0 --preset ultrafast

echo "$bench_what, $seconds s at $size and 60 fps on $cores of $(nproc) cores; load average before: $(bench_load)"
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
  XDG_CONFIG_HOME="$scratch/config" bench_timed "${render[@]}" -o "$out" --codec "${words[@]}"
  load=$(bench_load_now)
  ssim=$(bench_ssim "$out" "$scratch/lossless.mp4")
  awk -v c="$candidate" -v u="$bench_cpu" -v s="$seconds" -v w="$bench_wall" -v p="$bench_tree_kb" -v r="$(bench_mbits "$out" "$seconds")" \
    -v q="$ssim" -v l="$load" \
    'BEGIN { printf "| %s | %.2f | %.1f | %.2fx | %.0f | %s | %.4f | %s |\n", c, u / s, w, s / w, p / 1024, r, q, l }'
done
