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
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
core_counts="2 $(nproc)"
outputs="png mp4 webm hevc"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cores) core_counts="$2"; shift 2 ;;
    --outputs) outputs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--cores \"N M ...\"] [--outputs \"png mp4 webm hevc\"] [--build DIR]" >&2; exit 2 ;;
  esac
done
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "render-memory: build $gridwhirl first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "render-memory: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The resident size (KB) of a process alone, and with its children.
own_kb() { { ps -o rss= -p "$1" 2>/dev/null || true; } | awk '{ s += $1 } END { print s + 0 }'; }
tree_kb() { { ps -o rss= -p "$1" --ppid "$1" 2>/dev/null || true; } | awk '{ s += $1 } END { print s + 0 }'; }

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
      start=$(date +%s.%N)
      XDG_CONFIG_HOME="$scratch/config" /usr/bin/time -v -o "$scratch/time.txt" \
        taskset -c "0-$((cores - 1))" "$gridwhirl" demo --size "$size" --fps 20 --duration 2 -q -o "$name" "${codec[@]}" &
      timer=$!
      own=0
      total=0
      while kill -0 "$timer" 2>/dev/null; do
        # taskset execs gridwhirl: the timer's one child is gridwhirl itself.
        pid=$(pgrep -P "$timer" | head -1 || true)
        if [[ -n "$pid" ]]; then
          now=$(own_kb "$pid")
          if (( now > own )); then own=$now; fi
          now=$(tree_kb "$pid")
          if (( now > total )); then total=$now; fi
        fi
        sleep 0.05
      done
      wait "$timer"
      end=$(date +%s.%N)
      largest=$(awk '/Maximum resident/ { print $NF }' "$scratch/time.txt")
      awk -v size="$size" -v out="$output" -v c="$cores" -v l="$largest" -v o="$own" -v t="$total" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-10s %-6s %5d  %10.0f  %12.0f  %8.0f  %7.1f\n", size, out, c, l / 1024, o / 1024, t / 1024, e - s }'
    done
  done
done
