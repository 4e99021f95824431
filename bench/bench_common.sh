# shellcheck shell=bash disable=SC2034
# What the bench scripts share, so that an option is parsed, a run is timed
# and a picture is compared in one way everywhere. Sourced, not run:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
#
# It sets root (the checkout), build (its release build, --build changes it)
# and bench_name (the script's name, for messages). In the order a script
# uses them:
#   bench_parse WORDS OPTION=VARIABLE ... -- "$@"  the command line into variables
#   bench_need PATH [HINT]                          a program the script runs, or a clear stop
#   bench_scratch                                   a scratch folder, removed when the script ends
#   bench_clip MUSIC START SECONDS                  what to render: a stretch of a track, or the demo
#   bench_clip_wav MUSIC START SECONDS              the same stretch as a WAV file, for both sides of a comparison
#   bench_pin CORES                                 the taskset words that hold a run to CORES ("all": none)
#   bench_machine                                   the core count and the load, for a heading
#   bench_timed COMMAND ...                         runs it: wall and CPU seconds, peak memory
#   bench_ssim A B                                  SSIM of video A against video B
#   bench_mbits FILE SECONDS                        a file's bit rate
#   bench_load / bench_load_now                     the load average (1, 5, 15 min / 1 min)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
bench_name="$(basename "$0" .sh)"

bench_usage() {
  echo "$usage" >&2
  exit 2
}

# Reads the command line: each OPTION=VARIABLE names an option that takes a
# value and the variable it goes to (--build is always one). The words that
# are not options go to the array bench_words as WORDS says: "none" (a
# usage error), "plain" (words that do not start with "-"), "any" (every
# word, for render options given as one word such as "--supersample 2").
# -h, --help or a bad command line prints $usage and exits 2.
bench_parse() {
  local words="$1"
  shift
  local -A takes=([--build]=build)
  while [[ $# -gt 0 && "$1" != -- ]]; do
    takes[${1%%=*}]="${1#*=}"
    shift
  done
  shift
  bench_words=()
  while [[ $# -gt 0 ]]; do
    if [[ -n "$1" && -n "${takes[$1]:-}" ]]; then
      [[ $# -ge 2 ]] || bench_usage
      printf -v "${takes[$1]}" '%s' "$2"
      shift 2
    elif [[ "$1" == -h || "$1" == --help ]]; then
      bench_usage
    elif [[ "$words" == any || ("$words" == plain && "$1" != -*) ]]; then
      bench_words+=("$1")
      shift
    else
      bench_usage
    fi
  done
}

# Stops the script (exit 1) unless PATH is a program it can run; HINT says
# where to get it.
bench_need() {
  [[ -x "$1" ]] && return
  if [[ -n "${2:-}" ]]; then
    echo "$bench_name: needs $1 ($2)" >&2
  else
    echo "$bench_name: build $1 first" >&2
  fi
  exit 1
}

# Sets scratch to a new folder that is removed however the script ends.
bench_scratch() {
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
}

# Sets bench_render to the gridwhirl command words that render SECONDS of
# MUSIC from START (with no MUSIC, the built-in demo's music) and
# bench_what to a description of it; size, rate, output and encoder are the
# caller's. A MUSIC that is not a file stops the script.
bench_clip() {
  local music="$1" start="$2" seconds="$3"
  if [[ -z "$music" ]]; then
    bench_render=(demo --duration "$seconds")
    bench_what="demo music"
    return
  fi
  [[ -f "$music" ]] || { echo "$bench_name: no music file $music (give --music FILE)" >&2; exit 1; }
  bench_render=(render "$music" --start "$start" --duration "$seconds")
  bench_what="$(basename "$music") from ${start} s"
}

# Writes SECONDS of MUSIC from START (with no MUSIC, the built-in demo's
# music) to $scratch/clip.wav, so that every side of a comparison decodes
# the same plain file, and sets bench_what to a description of it.
bench_clip_wav() {
  local music="$1" start="$2" seconds="$3"
  if [[ -z "$music" ]]; then
    "$build/bin/gridwhirl" demo --size 96x64 --fps 10 --duration "$seconds" -q -y -o "$scratch/demo.mp4"
    ffmpeg -v error -nostdin -y -i "$scratch/demo.mp4" -vn -c:a pcm_s16le "$scratch/clip.wav"
    bench_what="the demo's music"
    return
  fi
  [[ -f "$music" ]] || { echo "$bench_name: no music file $music (give --music FILE)" >&2; exit 1; }
  ffmpeg -v error -nostdin -y -ss "$start" -t "$seconds" -i "$music" -vn -c:a pcm_s16le "$scratch/clip.wav"
  bench_what="$(basename "$music") from $start s"
}

# Sets pin to the words that hold a command to the first CORES processors,
# none for "all".
bench_pin() {
  pin=()
  [[ "$1" != all ]] && pin=(taskset -c "0-$(($1 - 1))")
  return 0
}

bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
bench_load_now() { cut -d' ' -f1 /proc/loadavg; }

# "N cores, load average X Y Z": what every figure of a shared machine
# needs beside it.
bench_machine() { echo "$(nproc) cores, load average $(bench_load)"; }

# The resident size (KB) of every process below ROOT (ROOT itself not
# counted), and of ROOT's own children alone: "TREE OWN".
bench_tree_kb() {
  ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END {
      for (p in rss) {
        if (p == root) continue
        q = p
        while (q != root && (q in parent) && q > 1) q = parent[q]
        if (q != root) continue
        tree += rss[p]
        if (parent[p] == root) own += rss[p]
      }
      print tree + 0, own + 0
    }'
}

# Runs COMMAND (its output left as it is) and sets, for it:
#   bench_wall       wall seconds
#   bench_cpu        user + system seconds of it and every process it waited for
#   bench_tree_kb    the peak resident size of it and all its descendants together
#   bench_own_kb     the peak resident size of its own process (taskset execs
#                    what it runs, so that is the program's)
#   bench_largest_kb the largest resident size any one process of it reached
# The two peaks are sampled every 50 ms; the largest is the kernel's own
# count. A command that fails stops the script.
bench_timed() {
  local report="$scratch/bench-timed" pid begin end tree own
  bench_tree_kb=0
  bench_own_kb=0
  begin=$(date +%s.%N)
  /usr/bin/time -f "%U %S %M" -o "$report" "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    read -r tree own < <(bench_tree_kb "$pid")
    ((tree > bench_tree_kb)) && bench_tree_kb=$tree
    ((own > bench_own_kb)) && bench_own_kb=$own
    sleep 0.05
  done
  wait "$pid" || { echo "$bench_name: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  bench_wall=$(awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.3f", e - b }')
  read -r bench_cpu bench_largest_kb < <(awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$report")
}

# The SSIM of video A against video B (ffmpeg's ssim filter, all planes),
# frames paired by their number in one time base: Matroska's millisecond
# times, and its first frame's start, would pair some with their
# neighbours.
bench_ssim() {
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi "[0:v]settb=1/60,setpts=N[a];[1:v]settb=1/60,setpts=N[b];[a][b]ssim" -f null - 2>&1 |
    grep -o 'All:[0-9.]*' | cut -d: -f2
}

# The bit rate of FILE over SECONDS, in Mbit/s.
bench_mbits() {
  awk -v b="$(stat -c %s "$1")" -v s="$2" 'BEGIN { printf "%.1f", b * 8 / s / 1e6 }'
}
