#!/usr/bin/env bash
# When each stage of one video render starts and ends, from the processes
# it runs: the encoder check and the tag reader before the first frame, the
# sound's encoder, each chunk's ffmpeg (started ahead of its first frame),
# the background joins, the final join, and gridwhirl's own exit. A render
# on many cores spends its wall time in the stages that do not overlap:
# this shows which they are.
#
#   bench/render-timeline.sh [--music FILE] [--start S] [--seconds S]
#       [--size WxH] [--cores N|all] [--build DIR]
#
# By default 25 s of the demo's music at 1280x720, 60 fps, on every core.
# The processes are seen through strace (Debian: apt-get install strace),
# which stops each one only as it starts and ends: the times are the
# render's own, a few milliseconds each later. Prints a row per stage (ms
# from the start, how long it took), then the spans that bound the wall
# time: until the first chunk's encoder runs, the chunks' encoding, from
# the last chunk's end to the final join's, and the exit after that.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
music=""
start=30
seconds=25
size=1280x720
cores=all
usage="usage: $0 [--music FILE] [--start S] [--seconds S] [--size WxH] [--cores N|all] [--build DIR]"
bench_parse none --music=music --start=start --seconds=seconds --size=size --cores=cores -- "$@"
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need "$(command -v strace || echo /usr/bin/strace)" "Debian: apt-get install strace"
bench_need "$(command -v ffmpeg || echo /usr/bin/ffmpeg)" "Debian: apt-get install ffmpeg"
bench_scratch

bench_pin "$cores"
bench_clip_wav "$music" "$start" "$seconds"
echo "$seconds s of $bench_what at ${size}, 60 fps, default H.264, on ${cores} cores$([[ ${#pin[@]} -gt 0 ]] && echo " (${pin[*]})")"
echo "this machine: $(bench_machine)"
echo

began=$(date +%s.%N)
"${pin[@]}" strace -f -ttt -v -s 4096 --seccomp-bpf -e trace=execve,exit_group -o "$scratch/trace" \
  "$gridwhirl" render "$scratch/clip.wav" -o "$scratch/video.mp4" --size "$size" --fps 60 -q
ended=$(date +%s.%N)

# A process is named by what its command line does; it ends at its
# exit_group. Failed execve calls (the search along PATH) are not starts.
awk -v began="$began" -v ended="$ended" '
  function ms(t) { return (t - began) * 1000 }
  /execve\(/ && / = 0$/ {
    pid = $1; line = $0
    if (line ~ /"render"/) name = "gridwhirl"
    else if (line ~ /"-encoders"/) name = "encoder check (ffmpeg -encoders)"
    else if (line ~ /ffprobe/) name = "tag reader (ffprobe)"
    else if (line ~ /"f32le"/) name = "sound encoder"
    else if (match(line, /chunk-[0-9]+/)) name = "chunk " (substr(line, RSTART + 6, RLENGTH - 6) + 0)
    else if (line ~ /"concat"/ && line ~ /\.partial/) name = "final join"
    else if (line ~ /"concat"/) name = "background join"
    else name = "other ffmpeg"
    start[pid] = $2; names[pid] = name; order[++count] = pid
    next
  }
  /exit_group\(/ { if ($1 in start && !($1 in stop)) stop[$1] = $2 }
  END {
    printf "| stage | starts, ms | ends, ms | takes, ms |\n|---|---|---|---|\n"
    for (i = 1; i <= count; i++) {
      p = order[i]
      e = (p in stop) ? stop[p] : ended
      printf "| %s | %.0f | %.0f | %.0f |\n", names[p], ms(start[p]), ms(e), (e - start[p]) * 1000
      if (names[p] ~ /^chunk /) {
        chunks++
        if (first == "" || start[p] < first) first = start[p]
        if (e > lastChunk) lastChunk = e
      }
      if (names[p] == "final join") { joinStart = start[p]; joinEnd = e }
    }
    printf "\n%d chunks. Spans of the wall time (%.0f ms):\n", chunks, (ended - began) * 1000
    printf "- until the first chunk'"'"'s encoder starts: %.0f ms\n", ms(first)
    printf "- from then to the last chunk'"'"'s end: %.0f ms\n", (lastChunk - first) * 1000
    printf "- from the last chunk'"'"'s end to the final join'"'"'s start: %.0f ms\n", (joinStart - lastChunk) * 1000
    printf "- the final join: %.0f ms\n", (joinEnd - joinStart) * 1000
    printf "- after it, until gridwhirl has exited: %.0f ms\n", (ended - joinEnd) * 1000
  }' "$scratch/trace"
echo
echo "load average after: $(bench_load)"
