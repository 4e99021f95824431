#!/usr/bin/env bash
# The bash completion offers what the program it completes for accepts.
#   usage: bash_completion_completes.sh COMPLETION-FILE GRIDWHIRL
set -euo pipefail
source "$1"
gridwhirl="$2"

# words typed (the last is the one being completed) | a word the reply must hold | a word it must not
cases=(
  "gridwhirl |render|--output"
  "gridwhirl pl|play|live"
  "gridwhirl --ver|--version|render"
  "gridwhirl render song.wav --out|--output|--device"
  "gridwhirl live --list|--list-devices|--output"
  "gridwhirl render --|--max-db|--list-devices"
  "gridwhirl demo -q --plu|--plugin|--list-devices"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r typed wanted unwanted <<<"$entry"
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *' ' ]] && COMP_WORDS+=("")
  COMP_WORDS[0]="$gridwhirl"
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMPREPLY=()
  _gridwhirl
  reply=" ${COMPREPLY[*]} "
  if [[ $reply != *" $wanted "* || $reply == *" $unwanted "* ]]; then
    echo "'$typed': offered [${COMPREPLY[*]}], wanted $wanted and not $unwanted" >&2
    failed=1
  fi
done
exit $failed
