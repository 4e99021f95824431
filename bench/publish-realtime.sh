#!/usr/bin/env bash
# How fast does a composed video render? Renders the same stretch of real
# music at 1080p60 to H.264 (the default encoder settings) with
# `--look publish --layout full` (the plug-in's frame drawn at 3840x2160 and
# filtered down, the glow, the title and artist over the landscape) and,
# as the baseline, with no composition option at all, taking turns (plain,
# publish, plain, publish ...) so that a change in the machine's load falls
# on both. For each run: the wall time, the multiple of real time (the
# music's seconds over the wall's; the target for publish is 1.5 or more) and
# the CPU seconds of the whole process tree (gridwhirl and its ffmpegs),
# then the medians. The machine's load is printed: other work on it slows
# both.
#
#   bench/publish-realtime.sh [--music FILE] [--start S] [--seconds N] [--runs N] [--layout NAME] [--build DIR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
music=/work/music/battle-epic.ogg
start=60
seconds=20
runs=3
layout=full
usage="usage: $0 [--music FILE] [--start S] [--seconds N] [--runs N] [--layout NAME] [--build DIR]"
bench_parse none --music=music --start=start --seconds=seconds --runs=runs --layout=layout -- "$@"
gridwhirl="$build/bin/gridwhirl"
bench_need "$gridwhirl"
bench_need /usr/bin/time "apt-get install time"
bench_scratch
bench_clip "$music" "$start" "$seconds"

# Renders with one look, timed (bench_wall, bench_cpu: the whole tree's).
render() {
  local options=()
  [[ "$1" == publish ]] && options=(--look publish --layout "$layout")
  rm -f "$scratch/out.mp4"
  bench_timed "$gridwhirl" "${bench_render[@]}" -o "$scratch/out.mp4" --size 1920x1080 --fps 60 "${options[@]}" -q -y \
    >/dev/null
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "gridwhirl render, $seconds s of $bench_what, 1920x1080 at 60 fps, H.264 defaults"
echo "publish: --look publish --layout $layout; plain: no composition option (the baseline)"
echo "$(nproc) cores, load average before: $(bench_load)"
echo
echo "| run | look | wall s | x real time | CPU s |"
echo "|---|---|---|---|---|"
declare -A walls cpus
for ((run = 1; run <= runs; ++run)); do
  for look in plain publish; do
    render "$look"
    walls[$look]+="$bench_wall "
    cpus[$look]+="$bench_cpu "
    awk -v r="$run" -v l="$look" -v w="$bench_wall" -v c="$bench_cpu" -v m="$seconds" \
      'BEGIN { printf "| %d | %s | %.2f | %.2f | %.1f |\n", r, l, w, m / w, c }'
  done
done
echo
for look in plain publish; do
  wall=$(tr ' ' '\n' <<<"${walls[$look]}" | grep . | median)
  cpu=$(tr ' ' '\n' <<<"${cpus[$look]}" | grep . | median)
  awk -v l="$look" -v w="$wall" -v c="$cpu" -v m="$seconds" \
    'BEGIN { printf "median %-7s %.2f s wall, %.2f x real time, %.1f CPU s\n", l, w, m / w, c }'
done
echo "target: publish at 1.5 x real time or more"
echo "load average after: $(bench_load)"
