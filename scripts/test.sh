#!/usr/bin/env bash
# Builds everything and runs every test suite. Each stage prints its own
# CTest summary; the first failing stage stops the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${JOBS:-$(nproc)}"

cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# The 32-bit Windows DLL, cross-built and run under Wine against this build.
scripts/test-windows.sh

# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every fuzz target for a bounded time.
scripts/test-hardening.sh
