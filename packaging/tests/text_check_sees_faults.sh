#!/usr/bin/env bash
# The text-file check of the downloads passes a sound tree of each style and
# fails each way a file can be wrong: a placeholder left in a plain or a
# gzipped file, a line of the other style. A binary file with CRs and @s in
# it is left alone.
#   usage: text_check_sees_faults.sh CHECK-TEXT-FILES
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Writes a sound tree into $work/tree: a note, a gzipped man page, a binary.
sound_tree() {
  local end="$1"
  rm -rf "$work/tree"
  mkdir -p "$work/tree/share/man"
  printf "gridwhirl 1.0.0 - a note${end}mail gridwhirl@example.org${end}" > "$work/tree/NOTE.txt"
  printf ".TH GRIDWHIRL 1${end}words \$@ and \${words[@]}${end}" | gzip -n > "$work/tree/share/man/gridwhirl.1.gz"
  printf '\0\r\n@NOT_TEXT@\r' > "$work/tree/gridwhirl.svp"
}

failed=0
for style in lf crlf; do
  if [[ $style == lf ]]; then end='\n' other='\r\n'; else end='\r\n' other='\n'; fi
  sound_tree "$end"
  if ! "$check" "$work/tree" "$style" >/dev/null; then
    echo "a sound $style tree failed the check" >&2
    failed=1
  fi
  # name | what breaks the sound tree
  cases=(
    "a placeholder in a note|printf 'gridwhirl @GRIDWHIRL_VERSION@ - a note${end}' > $work/tree/NOTE.txt"
    "a placeholder in a gzipped man page|printf '.TH GRIDWHIRL @MAN_SECTION@${end}' | gzip -n > $work/tree/share/man/gridwhirl.1.gz"
    "a line of the other style|printf 'one${end}two${other}' > $work/tree/NOTE.txt"
    "a gzipped line of the other style|printf '.TH GRIDWHIRL 1${other}' | gzip -n > $work/tree/share/man/gridwhirl.1.gz"
  )
  for entry in "${cases[@]}"; do
    name="${entry%%|*}" breaks="${entry#*|}"
    sound_tree "$end"
    bash -c "$breaks"
    if "$check" "$work/tree" "$style" >/dev/null 2>&1; then
      echo "$style case '$name': the check passed a broken tree" >&2
      failed=1
    fi
  done
done
exit $failed
