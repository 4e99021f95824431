#!/usr/bin/env bash
# The --range auto first pass on one thread against the usable cores, on a
# music file (default: the first OGG track in /work/music), with the load.
#
#   bench/fit-range.sh [MUSIC-FILE] [--build DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
music=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    -*) echo "usage: $0 [MUSIC-FILE] [--build DIR]" >&2; exit 2 ;;
    *) music="$1"; shift ;;
  esac
done
if [[ -z "$music" ]]; then
  music="$(find /work/music -maxdepth 1 -name '*.ogg' 2>/dev/null | sort | head -n 1)"
fi
[[ -n "$music" && -f "$music" ]] || { echo "fit-range: name a music file" >&2; exit 2; }
bench="$build/bin/fitted_range_bench"
[[ -x "$bench" ]] || { echo "fit-range: build $bench first" >&2; exit 1; }
echo "cores: $(nproc) on the machine; load: $(uptime | sed 's/.*load average/load average/')"
"$bench" "$music"
