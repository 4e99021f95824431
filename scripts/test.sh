#!/usr/bin/env bash
# Builds everything and runs every test suite. Each stage prints its own
# CTest summary and then its time; the first failing stage stops the run.
# Under CI=true a stage that cannot run fails it (scripts/skip-stage.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${JOBS:-$(nproc)}"

# Runs one stage and prints how long it took, so a slow stage shows itself.
stage() {
  local name="$1" started=$SECONDS
  shift
  "$@"
  echo "== stage ${name}: $((SECONDS - started)) s"
}

native() {
  cmake --preset release
  cmake --build --preset release -j "$jobs"
  ctest --preset release -j "$jobs"
}
stage native native

# The 32-bit Windows DLL, cross-built and run under Wine against this build.
stage windows scripts/test-windows.sh

# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every fuzz target for a bounded time.
stage hardening scripts/test-hardening.sh
