#!/usr/bin/env bash
# One array task of a farm render (see submit): renders its chunk of the range with recurva.
#
#   render-chunk.sbatch RECURVA FIRST LAST CHUNK INPUT OUTPUT [render options]
#
# Task i renders the frames FIRST + i*CHUNK onwards, CHUNK of them or up to LAST. A frame file
# only ever appears complete (recurva renames it into place), so a task killed or re-queued
# leaves none half written; with --skip-existing among the options its second run renders only
# the frames the first did not finish.
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail

if [ $# -lt 5 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "render-chunk: run by submit as a Slurm array job" >&2
  exit 2
fi
recurva=$1 first=$2 last=$3 chunk=$4
shift 4

chunk_first=$((first + SLURM_ARRAY_TASK_ID * chunk))
chunk_last=$((chunk_first + chunk - 1))
((chunk_last <= last)) || chunk_last=$last
if ((chunk_first > last)); then
  echo "render-chunk: task $SLURM_ARRAY_TASK_ID is past the range $first-$last" >&2
  exit 2
fi

milliseconds() { echo $(($(date +%s%N) / 1000000)); }
job="${SLURM_ARRAY_JOB_ID:-?}_$SLURM_ARRAY_TASK_ID"
attempt=$((${SLURM_RESTART_COUNT:-0} + 1))
echo "chunk $job: frames $chunk_first-$chunk_last on $(hostname), run $attempt, started $(date -u +%H:%M:%S.%3N)"
started=$(milliseconds)
"$recurva" render "$@" "--frames=$chunk_first-$chunk_last"
took=$(($(milliseconds) - started))
printf 'chunk %s: frames %d-%d done in %d.%03d s\n' "$job" "$chunk_first" "$chunk_last" \
  $((took / 1000)) $((took % 1000))
