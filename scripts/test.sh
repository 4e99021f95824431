#!/usr/bin/env bash
# Builds everything and runs every test stage. Each stage prints its own
# CTest summary and its time; the first failing step of a stage fails the
# stage, and the first failing stage stops the run (scripts/stage.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export JOBS="${JOBS:-$(nproc)}"

native_suite() {
  cmake --preset release
  cmake --build --preset release -j "$JOBS"
  ctest --preset release -j "$JOBS"
}

# shellcheck source=scripts/stage.sh
source scripts/stage.sh

total_start="$(date +%s)"
stage "native suite" native_suite
# A music library rendered as a Slurm job array on a one-node cluster.
stage "library on a Slurm cluster" scripts/test-cluster.sh
# The 32-bit Windows DLL, cross-built and run under Wine against this build.
stage "Windows DLL under Wine" scripts/test-windows.sh
# The web build's page in headless chromium, against the native module.
stage "web page in chromium" scripts/test-web.sh
# The downloads, packed as a user gets them and checked: the Debian package
# (built, tested and linted) and the Windows zip, as `./run package` makes them.
stage "packages" scripts/package.sh
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every fuzz target for a bounded time.
stage "hardening" scripts/test-hardening.sh
seconds=$(( $(date +%s) - total_start ))
printf '== every stage passed in %dm%02ds\n' $((seconds / 60)) $((seconds % 60))
