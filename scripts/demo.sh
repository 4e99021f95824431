#!/usr/bin/env bash
# The README's main job: renders the built-in demo music to gridwhirl-demo.mp4
# in the folder this is run from, with the release build's gridwhirl.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
gridwhirl="$root/build/release/bin/gridwhirl"
if [[ ! -x "$gridwhirl" ]]; then
  echo "demo: $gridwhirl is missing; build first (./run build)" >&2
  exit 1
fi
# The demo is ours to replace: running it again renders it afresh.
exec "$gridwhirl" demo -y "$@"
