#!/usr/bin/env bash
# Checks the text files of a tree as a download holds them, gzipped ones
# (man pages, changelogs) read through gzip:
#   check-text-files.sh DIR lf|crlf
# Each must have every placeholder of the build filled in (no @NAME@ left,
# as configure_file leaves a name it was not given) and one line-ending
# style: lf, no carriage return at all (the .deb), or crlf, every line ended
# by CR LF (the Windows zip). Binary files are left alone.
set -euo pipefail
[[ $# -eq 2 && ( $2 == lf || $2 == crlf ) ]] || { echo "usage: $0 DIR lf|crlf" >&2; exit 2; }
dir="$1" style="$2"
[[ -d $dir ]] || { echo "check-text-files: $dir is not a folder" >&2; exit 2; }
unpacked="$(mktemp)"
trap 'rm -f "$unpacked"' EXIT

status=0
checked=0
while IFS= read -r -d '' file; do
  text="$file"
  if [[ $file == *.gz ]]; then
    gzip -dc "$file" > "$unpacked"
    text="$unpacked"
  fi
  # grep -I takes a file with a NUL byte for binary and matches nothing in it.
  grep -qI . "$text" || continue
  checked=$((checked + 1))
  name="${file#"$dir"/}"
  if placeholders="$(grep -noE '@[A-Za-z_][A-Za-z0-9_]*@' "$text")"; then
    echo "check-text-files: $name keeps placeholders the build did not fill in:" $placeholders >&2
    status=1
  fi
  if [[ $style == lf ]]; then
    if lines="$(grep -c $'\r' "$text")"; then
      echo "check-text-files: $name has $lines lines with a carriage return" >&2
      status=1
    fi
  elif lines="$(grep -vc $'\r$' "$text")"; then
    echo "check-text-files: $name has $lines lines ended by LF alone, not CR LF" >&2
    status=1
  fi
done < <(find "$dir" -type f -print0)
[[ $checked -gt 0 ]] || { echo "check-text-files: $dir holds no text file" >&2; exit 1; }
[[ $status -eq 0 ]] && echo "check-text-files: the $checked text files under $dir are filled in and all $style"
exit $status
