#!/usr/bin/env bash
# The --range auto first pass on one thread against the usable cores, and the
# decoding alone, on a music file (default: the first OGG track in
# /work/music), with the load.
#
#   bench/fit-range.sh [MUSIC-FILE] [--build DIR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
usage="usage: $0 [MUSIC-FILE] [--build DIR]"
bench_parse plain -- "$@"
music="${bench_words[0]:-}"
if [[ -z "$music" ]]; then
  music="$(find /work/music -maxdepth 1 -name '*.ogg' 2>/dev/null | sort | head -n 1)"
fi
[[ -n "$music" && -f "$music" ]] || { echo "fit-range: name a music file" >&2; exit 2; }
bench="$build/bin/fitted_range_bench"
bench_need "$bench"
echo "cores: $(nproc) on the machine; load average $(bench_load)"
"$bench" "$music"
