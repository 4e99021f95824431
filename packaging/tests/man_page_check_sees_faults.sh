#!/usr/bin/env bash
# The man page check must fail for each way the man page can fall out of
# step with --help; each case breaks a copy of the real man page one way.
#   usage: man_page_check_sees_faults.sh CHECK-MAN-PAGE GRIDWHIRL MAN-PAGE
set -euo pipefail
check="$1" gridwhirl="$2" man_page="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name | sed program that breaks the man page
cases=(
  'an option of play left out|/^\.SS "gridwhirl play/,/^\.SS/{/^\.BI \\-\\-offset/d}'
  'an option the program lacks|/^\.SS "gridwhirl live/a .TP\n.B \\-\\-no\\-such\\-option\nNothing.'
  'a command without a section|s/^\.SS "gridwhirl info/.SS "info/'
  'a short option left out|/^\.SS "gridwhirl render/,/^\.SS/{s/^\.BR \\-q ", " \\-\\-quiet/.B \\-\\-quiet/}'
  'the top-level --version left out|/^\.SH OPTIONS/,/^\.SH/{/^\.B \\-\\-version/d}'
  'a kind of music file render reads left out|s|; M4A/AAC and anything else|; anything else|'
  'the music files play reads left out|/^reads: WAV, FLAC, Ogg, Opus, MP3/d'
)
failed=0
for entry in "${cases[@]}"; do
  name="${entry%%|*}" program="${entry#*|}"
  sed -e "$program" "$man_page" > "$work/broken.1"
  if cmp -s "$man_page" "$work/broken.1"; then
    echo "case '$name': the sed program changed nothing, so it tests nothing" >&2
    failed=1
  elif "$check" "$gridwhirl" "$work/broken.1" >/dev/null 2>&1; then
    echo "case '$name': the check passed a broken man page" >&2
    failed=1
  fi
done
exit $failed
