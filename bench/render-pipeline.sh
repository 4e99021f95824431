#!/usr/bin/env bash
# Times whole video renders against ffmpeg's own visualiser, showcqt, on the
# same music in the same run, and checks the default's picture quality.
#
# For each core count, size and clip: gridwhirl's render (audio, spectra,
# plug-in, colour conversion, the chunked encoders, the join) and the ffmpeg
# command for showcqt, each with the wall time, the CPU seconds of its whole
# process tree, the multiple of real time, the peak memory of the tree and
# the video's bit rate, then gridwhirl's speed as a multiple of showcqt's
# and its CPU seconds as a fraction (showcqt's CPU / gridwhirl's: under 1,
# gridwhirl costs more). On few cores the wall ratio follows the CPU one;
# bench/render-account.sh says where gridwhirl's CPU seconds go.
# Like is compared with like: showcqt's x264 gets exactly the options
# gridwhirl's chunks get (by default preset ultrafast with
# partitions=i4x4:bframes=3:sync-lookahead=0 at CRF 22; a --preset is x264's own on both
# sides, and --crf goes to both), yuv420p, and AAC at 192 kbit/s.
#
# Then, unless --no-ssim, the quality check: each clip rendered at 720p60
# with the default settings and losslessly (CRF 0), and the SSIM of the one
# against the other (ffmpeg's ssim filter, all planes).
#
#   bench/render-pipeline.sh [--music "A.ogg B.flac"] [--start S] [--seconds S]
#       [--cores "all 2"] [--sizes "720p 1080p 4k"] [--sizes-few "720p 1080p"]
#       [--preset P] [--crf N] [--no-ssim] [--build DIR]
#
# --music: the tracks to cut clips from (--seconds long from --start); by
# default the built-in demo's music. --cores: each entry is a run, "all"
# on every processor, N pinned to the first N (taskset) on both sides;
# runs on fewer than 4 processors render --sizes-few only. The targets: at
# 720p and 1080p gridwhirl at least 2x showcqt's speed on all cores and
# 1.5x on two; 4K at least 1.5x real time; SSIM at least 0.975 on every
# clip. The machine's load is printed: other work on it slows both sides,
# and the CPU seconds move less than the wall times.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
music=()
start=0
seconds=25
core_runs="all 2"
sizes="720p 1080p 4k"
sizes_few="720p 1080p"
preset=""
crf=""
ssim=1
usage="usage: $0 [--music \"A.ogg B.flac\"] [--start S] [--seconds S] [--cores \"all 2\"] [--sizes \"720p 1080p 4k\"] [--sizes-few \"720p 1080p\"] [--preset P] [--crf N] [--no-ssim] [--build DIR]"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --music) read -r -a music <<<"$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --cores) core_runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --sizes-few) sizes_few="$2"; shift 2 ;;
    --preset) preset="$2"; shift 2 ;;
    --crf) crf="$2"; shift 2 ;;
    --no-ssim) ssim=0; shift ;;
    --build) build="$2"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
gridwhirl="$build/bin/gridwhirl"
[[ -x "$gridwhirl" ]] || { echo "render-pipeline: build $gridwhirl first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "render-pipeline: needs ffmpeg" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "render-pipeline: needs /usr/bin/time (Debian: apt-get install time)" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The x264 options both sides get: with no --preset, gridwhirl's default
# (x264's ultrafast and the options it adds); a named preset is x264's own
# on both sides. The CRF is --crf, else the default's.
ours_encoder=()
[[ -n "$preset" ]] && ours_encoder+=(--preset "$preset")
[[ -n "$crf" ]] && ours_encoder+=(--crf "$crf")
if [[ -z "$preset" ]]; then
  theirs_encoder=(-preset ultrafast -crf "${crf:-22}" -x264-params partitions=i4x4:bframes=3:sync-lookahead=0)
else
  theirs_encoder=(-preset "$preset" -crf "${crf:-22}")
fi
described="libx264 ${theirs_encoder[*]}"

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

# Runs a command under /usr/bin/time, sampling its tree's memory every
# 50 ms; prints "WALL_SECONDS CPU_SECONDS PEAK_MB". The CPU seconds are
# those of every process the command waited for, threads included.
timed() {
  local pid peak=0 now
  /usr/bin/time -o "$scratch/time" -f "%e %U %S" "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(tree_mb "$pid")
    (( now > peak )) && peak=$now
    sleep 0.05
  done
  wait "$pid" || { echo "render-pipeline: failed: $*" >&2; exit 1; }
  awk -v p="$peak" '{ printf "%.2f %.2f %d\n", $1, $2 + $3, p }' "$scratch/time"
}

clips=()
if [[ ${#music[@]} -eq 0 ]]; then
  "$gridwhirl" demo --size 96x64 --fps 10 --duration "$seconds" -q -y -o "$scratch/demo.mp4"
  ffmpeg -v error -nostdin -y -i "$scratch/demo.mp4" -vn -c:a pcm_s16le "$scratch/demo.wav"
  clips=(demo)
else
  for track in "${music[@]}"; do
    name=$(basename "${track%.*}")
    ffmpeg -v error -nostdin -y -ss "$start" -t "$seconds" -i "$track" -vn -c:a pcm_s16le "$scratch/$name.wav"
    clips+=("$name")
  done
fi

declare -A pixels=([720p]=1280x720 [1080p]=1920x1080 [1440p]=2560x1440 [4k]=3840x2160)
echo "gridwhirl render vs ffmpeg showcqt: ${seconds} s clips at 60 fps of ${clips[*]}"
echo "both sides: $described, yuv420p, AAC 192 kbit/s (the same encoder settings)"
echo "this machine: $(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
summary=()
for run in $core_runs; do
  pin=()
  cores=$(nproc)
  if [[ "$run" != all ]]; then
    pin=(taskset -c "0-$((run - 1))")
    cores=$run
  fi
  run_sizes=$sizes
  (( cores < 4 )) && run_sizes=$sizes_few
  echo
  echo "$cores cores${pin:+ (taskset -c 0-$((cores - 1)) on both)}:"
  echo
  echo "| size | clip | gridwhirl s | CPU s | CPU s per video s | × real time | MB | Mbit/s | showcqt s | CPU s | CPU s per video s | × real time | MB | Mbit/s | gridwhirl / showcqt speed | CPU | load |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for size in $run_sizes; do
    wxh=${pixels[$size]:-$size}
    worst=""
    for clip in "${clips[@]}"; do
      # Each side writes a new file: replacing the last run's would free its
      # blocks inside the timed run, at its end for one side, its start for
      # the other.
      rm -f "$scratch/ours.mp4" "$scratch/theirs.mp4"
      read -r ours ours_cpu ours_mb < <(timed "${pin[@]}" "$gridwhirl" render "$scratch/$clip.wav" -o "$scratch/ours.mp4" \
        --size "$wxh" --fps 60 --codec h264 "${ours_encoder[@]}" -q -y)
      read -r theirs theirs_cpu theirs_mb < <(timed "${pin[@]}" ffmpeg -v error -nostdin -y -i "$scratch/$clip.wav" \
        -filter_complex "[0:a]showcqt=s=$wxh:r=60[v]" -map "[v]" -map 0:a \
        -c:v libx264 "${theirs_encoder[@]}" -pix_fmt yuv420p -c:a aac -b:a 192k "$scratch/theirs.mp4")
      ours_bytes=$(stat -c %s "$scratch/ours.mp4")
      theirs_bytes=$(stat -c %s "$scratch/theirs.mp4")
      ratio=$(awk -v o="$ours" -v t="$theirs" 'BEGIN { printf "%.2f", t / o }')
      awk -v size="$size" -v clip="$clip" -v o="$ours" -v oc="$ours_cpu" -v om="$ours_mb" -v t="$theirs" \
          -v tc="$theirs_cpu" -v tm="$theirs_mb" -v m="$seconds" -v ob="$ours_bytes" -v tb="$theirs_bytes" \
          -v r="$ratio" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
        'BEGIN { printf "| %s | %s | %.2f | %.1f | %.3f | %.2f | %d | %.1f | %.2f | %.1f | %.3f | %.2f | %d | %.1f | %s | %.2f | %s |\n",
                 size, clip, o, oc, oc / m, m / o, om, ob * 8 / m / 1e6, t, tc, tc / m, m / t, tm, tb * 8 / m / 1e6, r,
                 tc / oc, load }'
      if [[ -z "$worst" ]] || awk -v a="$ratio" -v b="$worst" 'BEGIN { exit !(a < b) }'; then worst=$ratio; fi
      if [[ "$size" == 4k && "$run" == all ]]; then
        summary+=("4K60 on $cores cores, $clip: $(awk -v o="$ours" -v m="$seconds" 'BEGIN { x = m / o;
                   printf "%.2f× real time (target 1.5×: %s)", x, (x >= 1.5 ? "met" : "missed") }')")
      fi
    done
    if [[ "$size" == 720p || "$size" == 1080p ]]; then
      target=2
      (( cores <= 2 )) && target=1.5
      summary+=("${size}60 on $cores cores: slowest clip $worst× showcqt's speed (target ${target}×: $(awk -v a="$worst" -v t="$target" \
                 'BEGIN { print (a >= t ? "met" : "missed") }'))")
    fi
  done
done

if (( ssim )) && [[ -z "$preset" && -z "$crf" ]]; then
  echo
  echo "SSIM of the default H.264 against a lossless render (CRF 0), 720p60, all planes:"
  echo
  echo "| clip | Mbit/s | SSIM |"
  echo "|---|---|---|"
  for clip in "${clips[@]}"; do
    "$gridwhirl" render "$scratch/$clip.wav" -o "$scratch/lossless.mp4" --size 1280x720 --fps 60 --crf 0 --preset ultrafast -q -y
    "$gridwhirl" render "$scratch/$clip.wav" -o "$scratch/default.mp4" --size 1280x720 --fps 60 -q -y
    value=$(ffmpeg -hide_banner -nostdin -i "$scratch/default.mp4" -i "$scratch/lossless.mp4" \
              -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2)
    bytes=$(stat -c %s "$scratch/default.mp4")
    awk -v c="$clip" -v b="$bytes" -v s="$seconds" -v q="$value" 'BEGIN { printf "| %s | %.1f | %.4f |\n", c, b * 8 / s / 1e6, q }'
    summary+=("SSIM, $clip: $value (target 0.975: $(awk -v q="$value" 'BEGIN { print (q >= 0.975 ? "met" : "missed") }'))")
  done
fi

echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Against the targets:"
for line in "${summary[@]}"; do echo "- $line"; done
