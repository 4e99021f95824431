#!/usr/bin/env bash
# The browser stage: the page's modules type-checked (tsc, JSDoc types), then
# the web build's page in Debian's headless chromium, against the native
# module (tests/web/browser/run-browser-tests.mjs).
# Installs what it needs first: the Debian packages of the test list
# (chromium, emscripten, node, ffmpeg among them), npm where node came without it,
# and the node packages pinned in tests/web/browser/package-lock.json (npm ci,
# which never downloads a browser, and takes what npm's cache already holds).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${JOBS:-$(nproc)}"

if ! scripts/install-deps.sh test; then
  exec scripts/skip-stage.sh "the page in a real browser" "its Debian packages could not be installed"
fi
if ! command -v npm >/dev/null; then
  sudo=()
  [[ "$(id -u)" -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -q install -y npm
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target gridwhirl_svp gridwhirl_case_player gridwhirl
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"

(cd tests/web/browser && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund)
tsc=tests/web/browser/node_modules/.bin/tsc
"$tsc" -p web/site/tsconfig.json --noEmit --allowJs --checkJs
# The service worker runs in a worker's world, not a page's, and is written
# by the build (its file list).
"$tsc" --noEmit --allowJs --checkJs --strict --target es2022 --lib es2022,webworker build/web/site/service-worker.js
# The muxer in web/vendor/ and KissFFT in third_party/kissfft/ are the
# lockfile's, byte for byte.
scripts/update-web-vendor.sh --check
work="build/web/browser-tests"
rm -rf "$work"
node tests/web/browser/run-browser-tests.mjs test build/web/site \
  build/release/bin/gridwhirl_case_player build/release/bin/gridwhirl.svp "$work"
