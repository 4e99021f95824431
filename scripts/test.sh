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
# A music library rendered as a Slurm job array on a one-node cluster.
stage "library on a Slurm cluster" scripts/test-cluster.sh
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
