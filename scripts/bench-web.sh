#!/usr/bin/env bash
# Frame times of the web build in Debian's headless chromium: 1920x1080 with
# every option on, stage by stage (benchmark.html), on a cross-origin
# isolated server so that the threaded build runs too.
#   scripts/bench-web.sh [music file]   the music among the workloads (any
#                                       file chromium decodes: OGG, FLAC, WAV)
# Needs what scripts/test-web.sh installs; builds the web preset first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web -j "${JOBS:-$(nproc)}"
[[ -d tests/web/browser/node_modules ]] || (cd tests/web/browser && npm ci --ignore-scripts --no-audit --no-fund)
node tests/web/browser/run-browser-tests.mjs benchmark build/web/site "$@"
