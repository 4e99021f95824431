#!/usr/bin/env bash
# The npm parts, as web/package-lock.json pins them, copied where the builds
# take them from (so that a build needs no network): the muxer into
# web/vendor/, KissFFT's sources into third_party/kissfft/, which the host
# and the WebAssembly core both compile:
#   scripts/update-web-vendor.sh          copy them (after changing the lockfile)
#   scripts/update-web-vendor.sh --check  fail when a copy differs from the lockfile's
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/web"
npm ci --ignore-scripts --no-audit --no-fund >/dev/null
kiss=node_modules/kissfft-js/src
pairs=(
  "node_modules/mediabunny/dist/bundles/mediabunny.min.mjs vendor/mediabunny.min.mjs"
  "node_modules/mediabunny/LICENSE vendor/mediabunny.LICENSE"
  "$kiss/kiss_fft.c ../third_party/kissfft/kiss_fft.c"
  "$kiss/kiss_fft.h ../third_party/kissfft/kiss_fft.h"
  "$kiss/_kiss_fft_guts.h ../third_party/kissfft/_kiss_fft_guts.h"
  "$kiss/tools/kiss_fftr.c ../third_party/kissfft/kiss_fftr.c"
  "$kiss/tools/kiss_fftr.h ../third_party/kissfft/kiss_fftr.h"
)
# The muxer's types, for the page's type check, without the two references
# to DOM typings that TypeScript's own DOM library already has.
types() { grep -v '^/// <reference types="dom-' node_modules/mediabunny/dist/mediabunny.d.ts; }
status=0
if [[ "${1:-}" == --check ]]; then
  cmp -s <(types) vendor/mediabunny.min.d.mts || { echo "web/vendor/mediabunny.min.d.mts differs from the lockfile's package" >&2; status=1; }
else
  types >vendor/mediabunny.min.d.mts
fi
for pair in "${pairs[@]}"; do
  read -r from to <<<"$pair"
  if [[ "${1:-}" == --check ]]; then
    cmp -s "$from" "$to" || { echo "web/$to differs from web/$from of the lockfile's package" >&2; status=1; }
  else
    mkdir -p "$(dirname "$to")"
    cp "$from" "$to"
  fi
done
exit "$status"
