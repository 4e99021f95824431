#!/usr/bin/env bash
# Checks that the README and the manual in docs/ point at things that exist:
#   check-docs.sh SOURCE-DIR
# - every relative link ([text](page.md#anchor), images included) reaches a
#   file, and its anchor a heading of that page;
# - every path in backticks that starts with a folder of the source tree
#   (`scripts/test.sh`, `scene/sine_cosine.cpp`) names a file or folder
#   there, so that a moved file cannot leave the manual behind. Build
#   outputs (build/...) and patterns (<...>, *, {...}, %) are not paths.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE-DIR" >&2; exit 2; }
root="$(cd "$1" && pwd)"
cd "$root"

# The anchor a heading gets: lower case, punctuation but - and _ dropped,
# spaces to hyphens.
anchors() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ //' | tr 'A-Z' 'a-z' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

status=0
pages=(README.md docs/*.md)
for page in "${pages[@]}"; do
  folder="$(dirname "$page")"
  while IFS= read -r target; do
    [[ $target =~ ^[a-z]+: ]] && continue
    file="${target%%#*}" anchor=""
    [[ $target == *"#"* ]] && anchor="${target#*#}"
    [[ -z $file ]] && file="$(basename "$page")"
    if [[ ! -e "$folder/$file" ]]; then
      echo "check-docs: $page links to $target, which does not exist" >&2
      status=1
    elif [[ -n $anchor ]] && ! anchors "$folder/$file" | grep -qxF -- "$anchor"; then
      echo "check-docs: $page links to $target, but $file has no heading #$anchor" >&2
      status=1
    fi
  done < <(grep -oE '\]\([^)]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')

  while IFS= read -r path; do
    top="${path%%/*}"
    [[ -d $top && $top != build ]] || continue
    [[ $path =~ [\<\>*{}%] ]] && continue
    if [[ ! -e $path ]]; then
      echo "check-docs: $page names \`$path\`, which is not in the source tree" >&2
      status=1
    fi
  done < <(grep -oE '`[A-Za-z0-9_.-]+/[^` ]*`' "$page" | tr -d '`' | sort -u)
done
[[ $status -eq 0 ]] && echo "check-docs: the links and source paths of ${#pages[@]} pages all resolve"
exit $status
