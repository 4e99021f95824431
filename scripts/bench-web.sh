#!/usr/bin/env bash
# The web build in Debian's headless chromium, in one command:
#   scripts/bench-web.sh [all] [MUSIC]   frame times (benchmark.html) and the video export's speed
#   scripts/bench-web.sh frames [MUSIC]  frame times only: 1920x1080 with every option on, stage
#                                 by stage (spectra, plug-in, canvas through WebGL and 2D), on a
#                                 cross-origin isolated server so that the threaded build runs
#                                 too; MUSIC (any file chromium decodes: OGG, FLAC, WAV) joins
#                                 the workloads through the host's own analysis
#   scripts/bench-web.sh canvas [MUSIC]  the canvas stage's forms side by side on the music alone
#                                 (the threaded build on 4 threads and on 1): WebGL uploading
#                                 straight from the module's shared memory, from a copy in an
#                                 ordinary buffer, through a pixel-unpack buffer, and the 2D path
#   scripts/bench-web.sh export   the export only (export-benchmark.html): x real time at
#                                 720p60 and 1080p60, MP4 (H.264) and WebM (VP9), several
#                                 encoders at once against one, and the browser's peak memory
#   scripts/bench-web.sh memory   a 10-minute song exported at 720p60 and streamed out: its
#                                 speed and the browser's peak memory (a few minutes)
# Prints the machine's core count and load beside the figures, which are wall-clock.
# Needs what scripts/test-web.sh installs; builds the web preset first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
what="${1:-all}"
case "$what" in
  all | frames | canvas | export | memory) shift || true ;;
  *) what=all ;;  # a music file alone: everything, with the music
esac
music=("$@")
if ((${#music[@]} > 1)) || [[ ( "$what" == export || "$what" == memory ) && ${#music[@]} -gt 0 ]]; then
  echo "usage: scripts/bench-web.sh [all|frames|canvas] [MUSIC] | scripts/bench-web.sh export|memory" >&2
  exit 2
fi
if ((${#music[@]} == 1)) && [[ ! -f "${music[0]}" ]]; then
  echo "bench-web: no music file ${music[0]}" >&2
  exit 2
fi
cmake --preset web >/dev/null
cmake --build --preset web -j "${JOBS:-$(nproc)}"
[[ -d tests/web/browser/node_modules ]] || (cd tests/web/browser && npm ci --ignore-scripts --no-audit --no-fund)
echo "$(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ "$what" == all || "$what" == frames ]]; then
  node tests/web/browser/run-browser-tests.mjs benchmark build/web/site "${music[@]}"
fi
if [[ "$what" == canvas ]]; then
  if ((${#music[@]} == 0)); then
    echo "bench-web: canvas needs a music file" >&2
    exit 2
  fi
  GRIDWHIRL_BENCHMARK_QUERY='music-only&threaded-only&uploads=direct,staged,pbo' \
    node tests/web/browser/run-browser-tests.mjs benchmark build/web/site "${music[@]}"
fi
if [[ "$what" == all || "$what" == export ]]; then
  node tests/web/browser/run-browser-tests.mjs export-benchmark build/web/site
fi
if [[ "$what" == memory ]]; then
  node tests/web/browser/run-browser-tests.mjs export-memory build/web/site
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
