#!/usr/bin/env bash
# The WebAssembly core against the native module, in node: builds the web
# preset, then plays the identity cases through the JavaScript API and the
# shared session through the scenario runner, and compares both with the
# native module's results; then the page's modules that need no DOM against
# the core (share links, settings values, playlists, title tags), and the
# API's table of bad input (api-in-node.mjs).
#   wasm-identity.sh <gridwhirl_case_player> <gridwhirl.svp> <gridwhirl_compare_reports>
#                    <native session report> <work dir>
# Without emscripten or node it reports a skip (which fails under CI=true).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
case_player="$1" module="$2" compare_reports="$3" native_report="$4" work="$5"

missing=()
command -v emcc >/dev/null || missing+=(emscripten)
command -v node >/dev/null || missing+=(nodejs)
if [[ ${#missing[@]} -gt 0 ]]; then
  exec "$root/scripts/skip-stage.sh" "the WebAssembly core's frames against the native module's" \
    "not installed: ${missing[*]} (scripts/install-deps.sh test installs them)"
fi
if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
  echo "wasm-identity: node $(node --version) is too old; the API needs node 18 or later" >&2
  exit 1
fi

cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web -j "${JOBS:-4}"
rm -rf "$work"
mkdir -p "$work"
node tests/web/identity-in-node.mjs build/web/site "$case_player" "$module" "$work/cases"
node tests/web/api-in-node.mjs build/web/site
node tests/web/page-modules-in-node.mjs build/web/site
node build/web/bin/gridwhirl_scenario_wasm.js "$work/scenario" "$work/scenario-report.txt"
"$compare_reports" "$work/scenario-report.txt" "$native_report"
