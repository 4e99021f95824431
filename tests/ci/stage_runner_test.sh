#!/usr/bin/env bash
# The stage runner must count every step of a stage: a stage whose middle
# step fails fails the run, even though its last step succeeds, and every
# stage still prints its time.
set -uo pipefail
stage_runner="$1"
failures=0

# Runs a throw-away test run made of one stage and prints what it printed;
# its exit status is the run's.
run_with_stage() {
  local stage_body="$1" ci="$2"
  CI="$ci" bash -c "
    set -euo pipefail
    source '$stage_runner'
    stub_stage() { $stage_body; }
    stage 'the stub' stub_stage
    echo '== every stage passed'
  " 2>&1
}

# body of the stub stage | CI | expected exit status | text that must appear | text that must not
cases=(
  "true; false; echo last step ran|false|1|FAILED|every stage passed"
  "true; (exit 3); true|false|3|FAILED|every stage passed"
  "true; echo fine|false|0|every stage passed|FAILED"
  "echo SKIPPED: no tool|true|1|fails the run under CI|every stage passed"
  "exit 77|false|0|was SKIPPED|FAILED"
)
for case in "${cases[@]}"; do
  IFS='|' read -r body ci expected must must_not <<<"$case"
  output="$(run_with_stage "$body" "$ci")"; status=$?
  if [[ $status != "$expected" ]]; then
    echo "stage { $body } with CI=$ci: expected exit status $expected, got $status" >&2
    echo "$output" >&2; failures=$((failures + 1))
  fi
  if [[ "$output" != *"$must"* || "$output" == *"$must_not"* ]]; then
    echo "stage { $body } with CI=$ci: expected '$must' and no '$must_not' in:" >&2
    echo "$output" >&2; failures=$((failures + 1))
  fi
  if [[ "$output" != *"== stage: the stub took "* ]]; then
    echo "stage { $body }: the stage's time is not printed" >&2; failures=$((failures + 1))
  fi
  if [[ "$body" == *"last step ran"* && "$output" == *"last step ran"* ]]; then
    echo "stage { $body }: the steps after a failed one still ran" >&2; failures=$((failures + 1))
  fi
done
exit $((failures > 0))
