#!/usr/bin/env bash
# Rewrites the golden digests in tests/golden/ from the current build: the
# shared session's report from the Linux runner and the host's PNG stills.
# Run it only when the pictures are meant to change, look at what moved
# (git diff tests/golden) and commit the new files with the change that
# explains them. Every test run compares against them; nothing else writes them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${JOBS:-$(nproc)}"
build="$(realpath -m "${NATIVE_BUILD_DIR:-build/release}")"
golden="$PWD/tests/golden"

[[ -f "$build/CMakeCache.txt" ]] || cmake --preset release -B "$build"
cmake --build "$build" -j "$jobs" --target gridwhirl_svp gridwhirl gridwhirl_scenario_linux gridwhirl_still_digests

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bin/gridwhirl_scenario_linux" "$build/bin/gridwhirl.svp" "$work/session" "$golden/scenario_report.txt"
"$build/bin/gridwhirl_still_digests" "$build/bin/gridwhirl" "$work/stills" "$golden/host_stills.txt"
git --no-pager diff --stat -- tests/golden
