#!/usr/bin/env bash
# The hardening stage of the test command, after the ordinary suite:
#   1. the whole suite again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (the asan preset); any report fails it
#   2. the tests of frames drawn on several threads (the identity tests on
#      lent workers, the parallel-for's bad inputs, the host's pool, the
#      window's drawing thread), built
#      with ThreadSanitizer (the tsan preset); any report fails it
#   3. every fuzz target for a bounded time (fuzz/run-fuzzers.sh)
# The soak test runs in both suites with a bounded number of frames.
#
# Longer runs: FUZZ_SECONDS=N (seconds per fuzz target, default 12),
# ASAN_SOAK_FRAMES=N (frames of the soak under the sanitizers, default 3000);
# see the README for the soak's million frames.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${JOBS:-$(nproc)}"

# Stop at the first report of either sanitizer, leaks included.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
export GRIDWHIRL_SOAK_FRAMES="${ASAN_SOAK_FRAMES:-3000}"
# The window tests draw through SDL, X and the GL driver, which leave a few
# blocks allocated at exit from libraries already unloaded by then, so the
# leaks cannot even be told apart by library. Those tests (the command
# errors among them: one plays to SDL's offscreen window on purpose; the
# display tests, which read the screen back through Xlib) run
# with every check but the leak check; everything else with all of them.
window_tests='^window_(play|live|command|display)_'
ctest --preset asan -j "$jobs" -E "$window_tests"
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --preset asan -j "$jobs" -R "$window_tests"

# A data race is a report like any other: the first one fails the stage.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ctest --preset tsan -j "$jobs" --no-tests=error

fuzz/run-fuzzers.sh --seconds "${FUZZ_SECONDS:-12}"
