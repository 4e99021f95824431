#!/usr/bin/env bash
# Peak memory of a render at 4K and 8K, as a PNG sequence and as a video
# (H.264 and HEVC in MP4, VP9 in WebM), pinned to each given number of
# cores: 2 s of the demo music at 20 fps (40 frames, enough to fill every
# frame slot of the pipeline). bench/codec-speed.sh measures the whole
# tree of a longer render at 1080p60, where the chunk queues fill.
#
#   bench/render-memory.sh [--cores "2 15"] [--outputs "png mp4 webm hevc"] [--build DIR]
#
# "largest" is the largest resident size of any one process of the run
# (/usr/bin/time -v: for a video, usually ffmpeg); "gridwhirl" that of the
# gridwhirl process alone and "total" that of gridwhirl and its children
# together, both sampled every 50 ms.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
core_counts="2 $(nproc)"
outputs="png mp4 webm hevc"
usage="usage: $0 [--cores \"N M ...\"] [--outputs \"png mp4 webm hevc\"] [--build DIR]"
bench_parse none --cores=core_counts --outputs=outputs -- "$@"
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need /usr/bin/time "apt-get install time"
bench_scratch
bench_clip "" 0 2

echo "$bench_what, 2 s at 20 fps; $(bench_machine)"
printf "%-10s %-6s %5s  %10s  %12s  %8s  %7s\n" size output cores "largest MB" "gridwhirl MB" "total MB" seconds
for size in 3840x2160 7680x4320; do
  for output in $outputs; do
    for cores in $core_counts; do
      rm -rf "$scratch/out" && mkdir "$scratch/out"
      name="$scratch/out/f%03d.png"
      codec=()
      case "$output" in
        png) ;;
        mp4) name="$scratch/out/video.mp4" ;;
        webm) name="$scratch/out/video.webm" ;;
        hevc) name="$scratch/out/video.mp4"; codec=(--codec hevc) ;;
        *) echo "render-memory: unknown output $output (png mp4 webm hevc)" >&2; exit 2 ;;
      esac
      XDG_CONFIG_HOME="$scratch/config" bench_timed taskset -c "0-$((cores - 1))" "$gridwhirl" "${bench_render[@]}" \
        --size "$size" --fps 20 -q -o "$name" "${codec[@]}"
      awk -v size="$size" -v out="$output" -v c="$cores" -v l="$bench_largest_kb" -v o="$bench_own_kb" -v t="$bench_tree_kb" \
        -v w="$bench_wall" 'BEGIN { printf "%-10s %-6s %5d  %10.0f  %12.0f  %8.0f  %7.1f\n", size, out, c, l / 1024, o / 1024, t / 1024, w }'
    done
  done
done
