#!/usr/bin/env bash
# Builds everything and runs every test stage. Each stage prints its own
# CTest summary and its time; the first failing stage stops the run.
# A stage that cannot run here says so with a SKIPPED banner or with exit
# status 77; with CI=true either fails the run, since a skipped stage there
# would let untested code land.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export JOBS="${JOBS:-$(nproc)}"

native_suite() {
  cmake --preset release
  cmake --build --preset release -j "$JOBS"
  ctest --preset release -j "$JOBS"
}

stage() {
  local name="$1"; shift
  local log start status=0
  log="$(mktemp)"
  start="$(date +%s)"
  echo "== stage: $name"
  "$@" 2>&1 | tee "$log" || status=$?
  local seconds=$(( $(date +%s) - start ))
  printf '== stage: %s took %dm%02ds\n' "$name" $((seconds / 60)) $((seconds % 60))
  local skipped=no
  if [[ $status -eq 77 ]] || grep -q 'SKIPPED' "$log"; then skipped=yes; fi
  rm -f "$log"
  if [[ $status -ne 0 && $status -ne 77 ]]; then
    echo "== stage: $name FAILED" >&2
    exit "$status"
  fi
  if [[ $skipped == yes ]]; then
    if [[ "${CI:-}" == true ]]; then
      echo "== stage: $name was SKIPPED, which fails the run under CI" >&2
      exit 1
    fi
    echo "== stage: $name was SKIPPED" >&2
  fi
}

# The downloads, packed as a user gets them and checked: the Debian package
# (built, tested and linted) and the Windows zip, from the DLL the previous
# stage proved.
packages() {
  rm -f build/package/gridwhirl_*.deb build/windows-i686/gridwhirl-*-windows-x86.zip
  cmake --workflow --preset package
  scripts/check-package.sh deb build/package/gridwhirl_*.deb
  cmake --workflow --preset package-windows
  scripts/check-package.sh zip build/windows-i686/gridwhirl-*-windows-x86.zip
}

total_start="$(date +%s)"
stage "native suite" native_suite
# The 32-bit Windows DLL, cross-built and run under Wine against this build.
stage "Windows DLL under Wine" scripts/test-windows.sh
# The web build's page in headless chromium, against the native module.
stage "web page in chromium" scripts/test-web.sh
stage "packages" packages
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every fuzz target for a bounded time.
stage "hardening" scripts/test-hardening.sh
seconds=$(( $(date +%s) - total_start ))
printf '== every stage passed in %dm%02ds\n' $((seconds / 60)) $((seconds % 60))
