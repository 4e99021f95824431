#!/usr/bin/env bash
# Renders a music library with gridwhirl as a Slurm job array: each task of
# the array takes its own share of the tracks (--shard), so N tasks cover
# the library exactly once with no coordination between them.
#
#   sbatch --array=0-99%20 render-library.sbatch LIBRARY OUTPUT_FOLDER [render options]
#
# LIBRARY is a folder (its music files, subfolders included) or a list file
# of music files, one path a line. Each track's video goes under
# OUTPUT_FOLDER, in the same subfolder as under the library. Every task
# appends one line per track to OUTPUT_FOLDER/render-report.jsonl (set
# GRIDWHIRL_REPORT to write it elsewhere).
#
# Finished tracks are kept (--skip-existing), so resubmitting the same array
# after a failure or a cancelled task renders only what is missing. The
# share of a task is its place in the array: resubmit the whole array, or
# set GRIDWHIRL_SHARDS to the array's full size when resubmitting only some
# of its tasks (sbatch --array=3,7 --export=ALL,GRIDWHIRL_SHARDS=100 ...).
#
# The render uses the CPUs Slurm gives the task (--cpus-per-task), never more.
#SBATCH --job-name=gridwhirl-render
#SBATCH --cpus-per-task=4
#SBATCH --output=gridwhirl-render-%A_%a.log
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: sbatch --array=0-N render-library.sbatch LIBRARY OUTPUT_FOLDER [render options]" >&2
  exit 2
fi
library="$1"
output="$2"
shift 2

shard="${SLURM_ARRAY_TASK_ID:-0}"
shards="${GRIDWHIRL_SHARDS:-${SLURM_ARRAY_TASK_COUNT:-1}}"
gridwhirl="${GRIDWHIRL:-gridwhirl}"

if [[ -d "$library" ]]; then
  source_options=(-r "$library")
else
  source_options=(--from "$library")
fi
mkdir -p -- "$output"
exec "$gridwhirl" render "${source_options[@]}" -o "${output%/}/" \
  --shard "$shard/$shards" --skip-existing \
  --report "${GRIDWHIRL_REPORT:-${output%/}/render-report.jsonl}" "$@"
