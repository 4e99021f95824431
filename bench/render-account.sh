#!/usr/bin/env bash
# Where the CPU seconds of a video render go, process by process and stage by
# stage: the render sampled by perf over its whole process tree (gridwhirl,
# every ffmpeg it starts), beside ffmpeg's showcqt making the same video with
# the same x264 options, each on the same cores.
#
#   bench/render-account.sh [--music FILE] [--start S] [--seconds S]
#       [--size WxH] [--cores N|all] [--build DIR]
#
# By default 25 s of the demo's music at 1280x720, 60 fps, on two cores
# (taskset -c 0-1 on both sides). Prints each side's CPU seconds per second
# of video, then gridwhirl's share by stage:
#   x264                 the encoder itself, in every chunk's ffmpeg
#   ffmpeg, kernel       the chunks' and the sound's: reading the frame pipe,
#                        zeroing each new process's memory, start and exit
#   ffmpeg, loading      the dynamic loader: each chunk is an ffmpeg of its own
#   ffmpeg, libav*       demuxing, AAC, the muxer
#   the plug-in          drawing the frames (gridwhirl.svp)
#   gridwhirl            its own code: the colour conversion above all
#   gridwhirl, libc      the copy of each frame out of the plug-in's buffer
#   gridwhirl, kernel    writing the pipes, page faults
# and the ffmpeg processes started. Needs perf (Debian: linux-perf) allowed
# to sample (kernel.perf_event_paranoid <= 2); the shares are of samples, so
# a busy machine moves them less than it moves the times.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
music=""
start=30
seconds=25
size=1280x720
cores=2
usage="usage: $0 [--music FILE] [--start S] [--seconds S] [--size WxH] [--cores N|all] [--build DIR]"
bench_parse none --music=music --start=start --seconds=seconds --size=size --cores=cores -- "$@"
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need "$(command -v perf || echo /usr/bin/perf)" "Debian: apt-get install linux-perf"
bench_need "$(command -v ffmpeg || echo /usr/bin/ffmpeg)" "Debian: apt-get install ffmpeg"
bench_scratch

bench_pin "$cores"
bench_clip_wav "$music" "$start" "$seconds"
echo "$seconds s of $bench_what at ${size}, 60 fps, on ${cores} cores$([[ ${#pin[@]} -gt 0 ]] && echo " (${pin[*]})")"
echo "both sides: libx264 -preset ultrafast -crf 22 -x264-params partitions=i4x4:bframes=3:sync-lookahead=0 (gridwhirl's default), AAC 192 kbit/s"
echo "this machine: $(bench_machine)"
echo

perf record -q -F 499 -o "$scratch/perf.data" -- "${pin[@]}" "$gridwhirl" render "$scratch/clip.wav" \
  -o "$scratch/ours.mp4" --size "$size" --fps 60 -q -y 2>/dev/null
bench_timed "${pin[@]}" ffmpeg -v error -nostdin -y -i "$scratch/clip.wav" \
  -filter_complex "[0:a]showcqt=s=$size:r=60[v]" -map "[v]" -map 0:a -c:v libx264 -preset ultrafast -crf 22 \
  -x264-params partitions=i4x4:bframes=3:sync-lookahead=0 -pix_fmt yuv420p -c:a aac -b:a 192k "$scratch/theirs.mp4"
theirs_cpu=$bench_cpu
theirs_wall=$bench_wall
bench_timed "${pin[@]}" "$gridwhirl" render "$scratch/clip.wav" -o "$scratch/ours.mp4" --size "$size" --fps 60 -q -y
ours_cpu=$bench_cpu
ours_wall=$bench_wall

# Samples by process name and object; the sampling rate turns them into
# CPU seconds. The stages are named by where the samples fell.
perf report -i "$scratch/perf.data" --sort comm,dso --stdio -F overhead,sample,comm,dso 2>/dev/null | grep -v '^#' |
  awk -v rate=499 -v ours="$ours_cpu" -v theirs="$theirs_cpu" -v seconds="$seconds" \
      -v ow="$ours_wall" -v tw="$theirs_wall" '
    NF >= 4 {
      samples = $2; comm = $3; dso = $4
      if (comm == "ffmpeg" || comm == "ffprobe") {
        if (dso ~ /libx264/) stage = "x264"
        else if (dso ~ /kernel/) stage = "ffmpeg, kernel"
        else if (dso ~ /^ld-linux/) stage = "ffmpeg, loading"
        else if (dso ~ /^libav|^libsw/) stage = "ffmpeg, libav*"
        else stage = "ffmpeg, other"
      } else {
        if (dso ~ /\.svp$/) stage = "the plug-in"
        else if (dso == "gridwhirl") stage = "gridwhirl"
        else if (dso ~ /^libc/) stage = "gridwhirl, libc"
        else if (dso ~ /kernel/) stage = "gridwhirl, kernel"
        else stage = "gridwhirl, other"
      }
      by[stage] += samples; total += samples
    }
    END {
      printf "| | wall s | CPU s | CPU s per video s |\n|---|---|---|---|\n"
      printf "| gridwhirl | %.2f | %.1f | %.3f |\n", ow, ours, ours / seconds
      printf "| showcqt | %.2f | %.1f | %.3f |\n", tw, theirs, theirs / seconds
      printf "\ngridwhirl / showcqt: speed %.2f, CPU %.2f\n\n", tw / ow, theirs / ours
      printf "| gridwhirl stage | share of samples | CPU s per video s |\n|---|---|---|\n"
      n = split("x264|ffmpeg, kernel|ffmpeg, loading|ffmpeg, libav*|ffmpeg, other|the plug-in|gridwhirl|gridwhirl, libc|gridwhirl, kernel|gridwhirl, other", order, "|")
      for (i = 1; i <= n; i++) {
        s = order[i]
        if (by[s] > 0) printf "| %s | %.1f %% | %.3f |\n", s, 100 * by[s] / total, by[s] / rate / seconds
      }
    }'
processes=$(perf script -i "$scratch/perf.data" -F comm,pid 2>/dev/null | awk '$1 == "ffmpeg" || $1 == "ffprobe" { seen[$2] = 1 } END { print length(seen) }')
echo
echo "ffmpeg processes sampled: $processes"
echo "load average after: $(bench_load)"
