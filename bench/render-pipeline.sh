#!/usr/bin/env bash
# Times whole video renders against ffmpeg's own visualiser, showcqt, on the
# same music in the same run: for each size, gridwhirl's render (audio,
# spectra, plug-in, colour conversion, the chunked encoders, the join) and
# the ffmpeg command for showcqt, each with the wall time, the multiple of
# real time, the peak memory of the whole process tree and the video's bit
# rate. Like is compared with like: both encode with libx264 at the same
# preset and CRF (gridwhirl's default, superfast at CRF 22, unless --preset
# and --crf say otherwise), yuv420p, and AAC at 192 kbit/s.
#
#   bench/render-pipeline.sh [--cores N] [--seconds S] [--sizes "720p 1080p 4k"] [--preset P] [--crf N] [--build DIR]
#
# --cores N pins both to the first N processors (taskset), to see what a
# smaller machine gets. The music is the built-in demo's, taken from a
# render of it. The machine's load is printed: other work on it slows both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
cores=""
seconds=30
sizes="720p 1080p 4k"
preset=superfast
crf=22
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --preset) preset="$2"; shift 2 ;;
    --crf) crf="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--cores N] [--seconds S] [--sizes \"720p 1080p 4k\"] [--preset P] [--crf N] [--build DIR]" >&2; exit 2 ;;
  esac
done
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "render-pipeline: build $gridwhirl first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "render-pipeline: needs ffmpeg" >&2; exit 1; }

pin=()
if [[ -n "$cores" ]]; then pin=(taskset -c "0-$((cores - 1))"); fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The total resident size of a process and all its descendants, in MB.
tree_mb() {
  ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END {
      for (p in rss) {
        q = p
        while (q != root && (q in parent) && q > 1) q = parent[q]
        if (q == root) sum += rss[p]
      }
      print int(sum / 1024)
    }'
}

# Runs a command, sampling its tree's memory every 50 ms; prints
# "SECONDS PEAK_MB".
timed() {
  local start end pid peak=0 now
  start=$(date +%s.%N)
  "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(tree_mb "$pid")
    (( now > peak )) && peak=$now
    sleep 0.05
  done
  wait "$pid" || { echo "render-pipeline: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v p="$peak" 'BEGIN { printf "%.2f %d\n", e - s, p }'
}

"$gridwhirl" demo --size 96x64 --fps 10 --duration "$seconds" -q -y -o "$scratch/demo.mp4"
ffmpeg -v error -y -i "$scratch/demo.mp4" -vn -c:a pcm_s16le "$scratch/music.wav"

declare -A pixels=([720p]=1280x720 [1080p]=1920x1080 [1440p]=2560x1440 [4k]=3840x2160)
echo "gridwhirl render vs ffmpeg showcqt, ${seconds} s of the demo music at 60 fps,"
echo "${cores:-$(nproc)} cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "both: libx264 -preset $preset -crf $crf, yuv420p, AAC 192 kbit/s (the same encoder settings on both sides)"
echo
echo "| size | gridwhirl s | × real time | MB | Mbit/s | showcqt s | × real time | MB | Mbit/s | gridwhirl / showcqt speed |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for size in $sizes; do
  wxh=${pixels[$size]:-$size}
  read -r ours ours_mb < <(timed "${pin[@]}" "$gridwhirl" render "$scratch/music.wav" -o "$scratch/ours.mp4" \
    --size "$wxh" --fps 60 --codec h264 --preset "$preset" --crf "$crf" -q -y)
  read -r theirs theirs_mb < <(timed "${pin[@]}" ffmpeg -v error -nostdin -y -i "$scratch/music.wav" \
    -filter_complex "[0:a]showcqt=s=$wxh:r=60[v]" -map "[v]" -map 0:a \
    -c:v libx264 -preset "$preset" -crf "$crf" -pix_fmt yuv420p -c:a aac -b:a 192k "$scratch/theirs.mp4")
  ours_bits=$(stat -c %s "$scratch/ours.mp4")
  theirs_bits=$(stat -c %s "$scratch/theirs.mp4")
  awk -v size="$size" -v o="$ours" -v om="$ours_mb" -v t="$theirs" -v tm="$theirs_mb" -v m="$seconds" \
      -v ob="$ours_bits" -v tb="$theirs_bits" \
    'BEGIN { printf "| %s | %.2f | %.2f | %d | %.1f | %.2f | %.2f | %d | %.1f | %.2f |\n",
             size, o, m / o, om, ob * 8 / m / 1e6, t, m / t, tm, tb * 8 / m / 1e6, t / o }'
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
