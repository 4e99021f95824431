#!/usr/bin/env bash
# Reports a test stage that could not run, in a banner nobody scrolls past:
#   skip-stage.sh "<what was not proven>" "<why>"
# Exits 0 on a developer's machine, where a missing tool should not block
# the rest; under CI=true it exits 1, since a run that skipped a proof must
# not pass as one that made it.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 <what was not proven> <why>" >&2; exit 2; }
cat >&2 <<BANNER

################################################################################
## SKIPPED: $1
## The reason: $2
################################################################################

BANNER
if [[ "${CI:-}" == true ]]; then
  echo "skip-stage: CI=true, so a skipped stage fails the run" >&2
  exit 1
fi
