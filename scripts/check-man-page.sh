#!/usr/bin/env bash
# Checks that the man page and the program's own help describe the same
# command line: every command of `gridwhirl --help` has a section in the man
# page, every option of `gridwhirl COMMAND --help` appears in its section,
# no section names an option its command does not have, and a section names
# every kind of music file its command's help lists (and ffmpeg, when the
# help says that whatever ffmpeg reads will do).
#   usage: check-man-page.sh GRIDWHIRL MAN-PAGE
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 GRIDWHIRL MAN-PAGE" >&2; exit 2; }
gridwhirl="$1"
man_page="$2"

# The options of one help text, one a line: the first word of each line
# under "Options:", split at its commas (-o,--output).
help_options() {
  sed -n '/^Options:$/,/^[A-Za-z]*:$/p' | grep -E '^ +-' | awk '{print $1}' | tr ',' '\n' | sort -u
}
help_commands() {
  # Indented by two spaces; deeper lines go on with a wrapped description.
  sed -n '/^Subcommands:$/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}'
}
# The options that one part of the man page names: "(top)" is the OPTIONS
# section, a command's part is its .SS section.
man_options() {
  awk -v want="$1" '
    /^\.SH / { part = ($2 == "OPTIONS") ? "(top)" : ""; next }
    /^\.SS / { line = $0; gsub(/"/, "", line); split(line, words, " "); part = words[3]; next }
    part == want { print }' "$man_page" |
    sed 's/\\-/-/g' | grep -oE '(^|[^A-Za-z0-9-])--?[a-z][a-z0-9-]*' | grep -oE -- '--?[a-z][a-z0-9-]*' | sort -u || true
}

# The kinds of music file that a command's help lists for its music
# argument (after "music file:" or in brackets; none when it lists none), one
# a line: "music files: WAV, FLAC, Ogg Vorbis, M4A/AAC, or any
# file with a sound track ffmpeg reads" gives WAV, FLAC, Ogg Vorbis, M4A, AAC
# and, for the last item, "ffmpeg".
help_music_kinds() {
  sed -n '/^Positionals:$/,/^[A-Za-z]*:$/p' | grep -E '^ +[A-Z]+ ' |
    sed -nE 's/.*music files? ?[:(] *//p' | sed -E 's/\)$//' | sed 's/, /\n/g' |
    sed -E '/^or any .*ffmpeg/s/.*/ffmpeg/; /^or /d' | tr '/' '\n' | grep . || true
}
# The text of one command's part of the man page on one line, without the
# font macros and escapes, so that a name split over two lines still reads
# as one.
man_text() {
  awk -v want="$1" '
    /^\.S[HS] / { line = $0; gsub(/"/, "", line); split(line, words, " ");
                   part = ($1 == ".SS") ? words[3] : ""; next }
    part == want { print }' "$man_page" |
    sed -E 's/^\.[A-Z]+ ?//; s/\\f[BIRP]//g; s/\\-/-/g; s/\\//g' | tr '\n' ' '
}

status=0
compare() {
  local part="$1" from_help="$2" from_man="$3"
  local missing extra
  missing="$(comm -23 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_man") | grep . || true)"
  extra="$(comm -13 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_man") | grep . || true)"
  if [[ -n "$missing" ]]; then
    echo "check-man-page: $part: the man page lacks" $missing >&2
    status=1
  fi
  if [[ -n "$extra" ]]; then
    echo "check-man-page: $part: the man page names options the program lacks:" $extra >&2
    status=1
  fi
}

top_help="$("$gridwhirl" --help)"
compare "gridwhirl" "$(printf '%s\n' "$top_help" | help_options)" "$(man_options '(top)')"
commands="$(printf '%s\n' "$top_help" | help_commands)"
[[ -n "$commands" ]] || { echo "check-man-page: no commands in $gridwhirl --help" >&2; exit 1; }
for command in $commands; do
  if ! grep -q "^\.SS \"gridwhirl $command[ \"]" "$man_page"; then
    echo "check-man-page: the man page has no section for gridwhirl $command" >&2
    status=1
    continue
  fi
  # Every command takes -h,--help; the man page says so once, at the top.
  command_help="$("$gridwhirl" "$command" --help)"
  compare "gridwhirl $command" \
    "$(printf '%s\n' "$command_help" | help_options | grep -vxE -- '-h|--help' || true)" \
    "$(man_options "$command")"
  text="$(man_text "$command")"
  unnamed=()
  while IFS= read -r kind; do
    [[ -n $kind ]] || continue
    grep -qwF -- "$kind" <<<"$text" || unnamed+=("$kind")
  done < <(printf '%s\n' "$command_help" | help_music_kinds)
  if [[ ${#unnamed[@]} -gt 0 ]]; then
    echo "check-man-page: gridwhirl $command: the man page does not name the music files" "${unnamed[@]}" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "check-man-page: the man page lists every command and option of $gridwhirl"
exit $status
