#!/usr/bin/env bash
# Every speed target of the plug-in in one run, each figure printed against
# its target with the worker count and the machine's cores:
#   1. the plug-in against its plain form (same flags, same frames, taking
#      turns): 1920x1080 n=128 every option on >= 8x, 3840x2160 >= 12x,
#      640x480 at the defaults >= 7x, with the pool the host lends (all the
#      usable cores at 720p and above; 640x480 on one thread, as the host
#      draws it, and on 2, 4 and 8 workers for comparison);
#   2. play's frame in a 4K window, every option on, real music: p95 under
#      16.7 ms (on this display, else under a virtual X server), and where
#      its time goes, stage by stage, on play's own path to the screen (each
#      frame shown while the next is drawn) and, for comparison, drawn and
#      then shown in turn, and through a streaming texture on SDL's renderer;
#   3. the page at 1920x1080, every option on, real music: p95 under 8 ms
#      with 4 workers (scripts/bench-web.sh, headless chromium), stage by
#      stage, and the plug-in's stage on 4 threads against 1 in the same run;
#   4. the Windows DLL under Wine against the plain DLL: at most 0.21 of its
#      time at 1920x1080 (scripts/bench-windows.sh).
# A group whose tools are missing says so and the rest still runs. Meant for
# a quiet machine; it prints the load before and after.
#   bench/speed-targets.sh [--only N] [MUSIC]   (MUSIC: a track for play;
#   default the first .ogg, .flac or .wav in /work/music or ~/Music; --only
#   N runs target group N alone, e.g. --only 2 for the 4K window)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
jobs="${JOBS:-4}"
cores="$(nproc)"
bin=build/release/bin
summary=()

note() { summary+=("$1"); }
section() { printf '\n=== %s (at %d s) ===\n' "$1" "$((SECONDS - started))"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

only=""
if [[ "${1:-}" == --only ]]; then
  [[ "${2:-}" =~ ^[1-4]$ ]] || { echo "usage: bench/speed-targets.sh [--only 1|2|3|4] [MUSIC]" >&2; exit 2; }
  only="$2"
  shift 2
fi
runs() { [[ -z "$only" || "$only" == "$1" ]]; }
music="${1:-}"
if [[ -z "$music" ]]; then
  for folder in /work/music "$HOME/Music"; do
    music="$(find "$folder" -maxdepth 2 -type f \( -name '*.ogg' -o -name '*.flac' -o -name '*.wav' \) 2>/dev/null | sort | head -n 1)"
    [[ -n "$music" ]] && break
  done
fi

echo "speed targets on $(uname -srm), $cores cores ($(nproc --all) online); load (1, 5, 15 min) before: $(load)"

section "build (release preset)"
cmake --preset release >/dev/null && cmake --build --preset release -j "$jobs" --target plugin_bench play_frame_bench gridwhirl_svp gridwhirl_reference_svp >/dev/null \
  || { echo "speed-targets: the release build failed" >&2; exit 1; }
echo "built"

# From the benchmark's table: the plain / fast ratio of one frame kind on
# the busy frames (random spectra every frame, the workload the targets were
# set on), and on its worst workload.
ratio_of() {  # table, frame kind, workload
  awk -F'|' -v kind="$2" -v load="$3" '$2 ~ "^ *" kind " *$" && $3 ~ "^ *" load " *$" { printf "%.2f", $7 + 0 }' "$1"
}
# The same from each module's quickest turn.
quickest_of() {  # table, frame kind, workload
  awk -F'|' -v kind="$2" -v load="$3" '$2 ~ "^ *" kind " *$" && $3 ~ "^ *" load " *$" { printf "%.2f", $10 + 0 }' "$1"
}
worst_of() {  # table, frame kind
  awk -F'|' -v kind="$2" '$2 ~ "^ *" kind " *$" { r = $7 + 0; if (min == "" || r < min) { min = r; which = $3 } }
                          END { if (min != "") { gsub(/^ +| +$/, "", which); printf "%.2fx on %s", min, which } }' "$1"
}
at_least() { awk -v v="$1" -v t="$2" 'BEGIN { print (v >= t ? "met" : "NOT met") }'; }

plugin_target() {  # frame kind, workers, target, more benchmark options
  local kind="$1" workers="$2" target="$3" out busy
  shift 3
  out="$(mktemp)"
  "$bin/plugin_bench" --only "$kind" --workers "$workers" "$@" >"$out" 2>&1
  grep -E '^(Workers|Thread|and at least|\| '"$kind"' \|)' "$out"
  busy="$(ratio_of "$out" "$kind" "random every frame")"
  if [[ -z "$busy" ]]; then
    tail -n 5 "$out"
    note "plug-in $kind, $workers worker(s): NO FIGURE (see above)"
  else
    note "plug-in $kind, $workers worker(s): ${busy}x the plain form on busy frames by medians, $(quickest_of "$out" "$kind" "random every frame")x by quickest turns (worst workload: $(worst_of "$out" "$kind")), target >= ${target}x: $(at_least "$busy" "$target")"
  fi
  rm -f "$out"
}

if runs 1; then
section "1. the plug-in against its plain form (wall clock with workers, thread CPU time on one)"
plugin_target "1920x1080 n=128 all on" "$cores" 8
plugin_target "3840x2160 n=128 all on" "$cores" 12
# A small frame takes a quarter of a millisecond: turns of 20 ms (80 and more
# frames) and 21 rounds, so that neither a cold first frame nor a preemption
# decides a turn.
plugin_target "640x480 n=32 defaults" 1 7 --rounds 21 --turn-ms 20
plugin_target "640x480 n=32 defaults" 2 7 --rounds 21 --turn-ms 20
plugin_target "640x480 n=32 defaults" 4 7 --rounds 21 --turn-ms 20
plugin_target "640x480 n=32 defaults" 8 7 --rounds 21 --turn-ms 20
fi

if ! runs 2; then
  :
elif section "2. play's frame in a 4K window"; [[ -z "$music" ]]; then
  note "play 4K: NOT RUN (no music file; pass one)"
else
  play=("$bin/play_frame_bench" "$music" --size 3840x2160 --frames 300)
  if [[ -n "${DISPLAY:-}" ]]; then
    where="the display $DISPLAY"
  elif command -v Xvfb >/dev/null; then
    where="a virtual X server (Xvfb: no GPU, the picture copied by the server)"
    play=(env VIRTUAL_DISPLAY_SCREEN=3840x2160x24 bash host/live/tests/virtual_display.sh "${play[@]}")
  else
    where="SDL's offscreen driver (software)"
    export SDL_VIDEODRIVER=offscreen
  fi
  echo "on $where"
  # play's own choice of path, then on the same frames the loop that draws
  # each frame and then shows it, and the streaming texture on SDL's
  # renderer (the ways play went before), for comparison.
  p95_of() { sed -n 's/^| play.s loop[^|]*| [^|]*| \([0-9.]*\) .*/\1/p' "$1"; }
  out="$(mktemp)"
  timeout 300 "${play[@]}" --task-times >"$out" 2>&1
  cat "$out"
  p95="$(p95_of "$out")"
  alone="$(sed -n 's/^| the plug-in.s frame alone[^|]*| [^|]*| \([0-9.]*\) .*/\1/p' "$out")"
  shown="$(sed -n "s/^window: [0-9x]* through SDL's //p" "$out")"
  echo
  echo "for comparison, each frame drawn, then shown:"
  in_turn="$(mktemp)"
  timeout 300 "${play[@]}" --in-turn >"$in_turn" 2>&1
  grep -E "^(window:|  [a-z-]+ +[0-9]|\| play)" "$in_turn"
  in_turn_p95="$(p95_of "$in_turn")"
  echo
  echo "for comparison, through a streaming texture on SDL's renderer:"
  texture="$(mktemp)"
  timeout 300 "${play[@]}" --path texture >"$texture" 2>&1
  grep -E "^(window:|  [a-z-]+ +[0-9]|\| play)" "$texture"
  texture_p95="$(p95_of "$texture")"
  if [[ -n "$p95" ]]; then
    met="$(awk -v v="$p95" 'BEGIN { print (v < 16.7 ? "met" : "NOT met") }')"
    note "play 4K every option on, on $(grep -o 'workers lent to the plug-in: [0-9]*' "$out" | grep -o '[0-9]*$') workers, ${where%% (*}, through SDL's ${shown:-?}: frame p95 $p95 ms (the plug-in alone $alone ms; drawn, then shown ${in_turn_p95:-?} ms; through a texture on SDL's renderer ${texture_p95:-?} ms), target < 16.7 ms: $met"
  else
    note "play 4K: NO FIGURE (see above)"
  fi
  rm -f "$out" "$in_turn" "$texture"
fi

if ! runs 3; then
  :
elif section "3. the page at 1920x1080 (headless chromium)"; command -v emcmake >/dev/null && command -v chromium >/dev/null; then
  out="$(mktemp)"
  JOBS="$jobs" timeout 900 scripts/bench-web.sh frames ${music:+"$music"} >"$out" 2>&1
  sed -n '/frames of/,$p' "$out" | grep -v '^target:' || tail -n 20 "$out"
  # The benchmark's own verdict: the threaded build on the music (on the
  # random spectra when there is none), the whole frame with the canvas.
  verdict="$(sed -n 's/^target: //p' "$out")"
  if [[ -n "$verdict" ]]; then
    note "page, threaded build: $verdict"
    shared="$(sed -n 's/^plug-in stage on //p' "$out")"
    [[ -z "$shared" ]] || note "page, plug-in stage on $shared"
  else
    note "page: NO THREADED FIGURE (see above)"
  fi
  rm -f "$out"
else
  note "page: NOT RUN (emscripten or chromium missing: scripts/test-web.sh installs them)"
fi

if ! runs 4; then
  :
elif section "4. the Windows DLL under Wine (1920x1080)"; command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null; then
  out="$(mktemp)"
  # Wine's thread clock steps by 10 ms: turns of 600 ms hold 60 of its steps.
  JOBS="$jobs" timeout 600 scripts/bench-windows.sh --only "1920x1080 n=128 all on" --rounds 9 --turn-ms 600 >"$out" 2>&1
  grep -E '^\| 1920x1080 n=128 all on \|' "$out"
  busy="$(ratio_of "$out" "1920x1080 n=128 all on" "random every frame")"
  if [[ -n "$busy" ]]; then
    share="$(awk -v v="$busy" 'BEGIN { printf "%.3f", 1 / v }')"
    met="$(awk -v s="$share" 'BEGIN { print (s <= 0.21 ? "met" : "NOT met") }')"
    note "DLL under Wine, 1920x1080 n=128 all on, one thread: $share of the plain DLL's time on busy frames (${busy}x; worst workload: $(worst_of "$out" "1920x1080 n=128 all on")), target <= 0.21: $met"
  else
    tail -n 20 "$out"
    note "DLL: NO FIGURE (see above)"
  fi
  rm -f "$out"
else
  note "DLL: NOT RUN (wine or mingw-w64 missing: scripts/install-deps.sh installs them)"
fi

section "summary ($cores cores; load before above, after: $(load); $((SECONDS - started)) s)"
printf '%s\n' "${summary[@]}"
