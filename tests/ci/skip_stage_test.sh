#!/usr/bin/env bash
# A stage that could not run must fail a CI run and only warn elsewhere,
# and always say so in its banner.
set -uo pipefail
skip_stage="$1"
failures=0
# CI value ("-" for unset), expected exit status
cases=(
  "true 1"
  "- 0"
  "false 0"
  "1 0"
)
for case in "${cases[@]}"; do
  read -r ci expected <<<"$case"
  if [[ "$ci" == - ]]; then
    output="$(env -u CI "$skip_stage" "the proof" "no tool" 2>&1)"; status=$?
  else
    output="$(env CI="$ci" "$skip_stage" "the proof" "no tool" 2>&1)"; status=$?
  fi
  if [[ "$status" != "$expected" ]]; then
    echo "CI=$ci: expected exit status $expected, got $status" >&2; failures=$((failures + 1))
  fi
  if [[ "$output" != *"SKIPPED: the proof"* || "$output" != *"The reason: no tool"* ]]; then
    echo "CI=$ci: the banner does not name what was skipped and why:" >&2; echo "$output" >&2
    failures=$((failures + 1))
  fi
done
"$skip_stage" only-one >/dev/null 2>&1
[[ $? == 2 ]] || { echo "a call without a reason must be a usage error" >&2; failures=$((failures + 1)); }
exit $((failures > 0))
