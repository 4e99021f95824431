#!/usr/bin/env bash
# The test run's stage runner, sourced by scripts/test.sh:
#   stage "<name>" command [args...]
# Runs one stage with its output shown and timed. Every step of a stage
# counts: the stage runs in a subshell of its own with errexit in force, so
# a failing step in the middle of a stage function fails the stage, not only
# its last step. (Put on the left of `||`, bash would ignore errexit inside
# the whole stage, which is how a failed step once passed as a good run.)
# A stage that cannot run says SKIPPED or exits 77; under CI=true that fails
# the run, since a skipped stage there would let untested code land.

stage() {
  local name="$1"; shift
  local log start status
  log="$(mktemp)"
  start="$(date +%s)"
  echo "== stage: $name"
  set +e
  ( set -eo pipefail; "$@" ) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  local seconds=$(( $(date +%s) - start ))
  printf '== stage: %s took %dm%02ds\n' "$name" $((seconds / 60)) $((seconds % 60))
  local skipped=no
  if [[ $status -eq 77 ]] || grep -q 'SKIPPED' "$log"; then skipped=yes; fi
  rm -f "$log"
  if [[ $status -ne 0 && $status -ne 77 ]]; then
    echo "== stage: $name FAILED (exit status $status)" >&2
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
