#!/usr/bin/env bash
# The farm scripts on a real Slurm cluster: a one-node cluster of the test's own (see
# local_cluster.sh) renders a 24-frame loop in 6 chunks, and every frame must equal, byte for
# byte, the frame of one recurva render on this machine; then one chunk is killed while it runs
# and re-queued, and the frames must still be whole and identical.
#
#   cluster_test.sh RECURVA FARM_SCRIPTS
#
# Exits 77 (skipped) with the reason when Slurm cannot start here.
set -euo pipefail

recurva=$(realpath "$1")
farm=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=local_cluster.sh
source "$here/local_cluster.sh"

frames=24
chunk=4
# Small frames keep the test short; large enough that a chunk runs long enough to be caught.
render=(--loop "$frames" --scale 0.5)

work=$(mktemp -d "${TMPDIR:-/tmp}/recurva-farm.XXXXXX")
# A bound on the whole test below the test runner's own, so the daemons are always stopped.
(
  sleep 150 >/dev/null 2>&1 &
  trap 'kill $! 2>/dev/null; exit 0' TERM
  wait $!
  echo "FAIL: the test took longer than 150 s" >&2
  kill -TERM $$
) &
watchdog=$!
trap 'exit 1' TERM INT
finish() {
  local status=$?
  kill "$watchdog" 2>/dev/null || true
  cluster_stop
  [ -n "${KEEP_FARM_TEST:-}" ] || rm -rf -- "$work"
  exit "$status"
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }
seconds_since() {
  local took=$(($(milliseconds) - $1))
  printf '%d.%03d s' $((took / 1000)) $((took % 1000))
}

# The one-line records of a job (one per array task), from the controller.
job_records() { scontrol --oneliner show job "$1" 2>/dev/null; }
field() { sed -n "s/.*[[:space:]]$1=\([^[:space:]]*\).*/\1/p"; }

# Waits (at most $2 seconds) until every record of job $1 has finished.
wait_for_job() {
  local job=$1 deadline=$((SECONDS + $2))
  while job_records "$job" | field JobState | grep -qvE '^(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|BOOT_FAIL|DEADLINE)$'; do
    ((SECONDS < deadline)) || fail "job $job did not finish within $2 s: $(job_records "$job" | field JobState | tr '\n' ' ')"
    sleep 0.05
  done
}

expect_completed() {
  local job=$1 states
  states=$(job_records "$job" | field JobState | sort | uniq -c | tr -s ' \n' ' ')
  if job_records "$job" | field JobState | grep -qvx COMPLETED; then
    fail "job $job did not complete: $states"
  fi
}

# Every frame of folder $1 must be the one-machine frame, byte for byte, and nothing else there.
expect_frames_identical() {
  local folder=$1 frame name
  for ((frame = 0; frame < frames; ++frame)); do
    printf -v name 'f.%04d.png' "$frame"
    [ -f "$folder/$name" ] || fail "$folder/$name is missing"
    cmp -s "$work/one/$name" "$folder/$name" || fail "$folder/$name differs from the one-machine render"
  done
  local extra
  extra=$(find "$folder" -mindepth 1 ! -name 'f.[0-9][0-9][0-9][0-9].png' ! -name '*.mp4' -printf '%f ')
  [ -z "$extra" ] || fail "$folder holds more than the frames: $extra"
  echo "  all $frames frames equal the one-machine render byte for byte"
}

show_logs() {
  local log
  for log in "$work"/logs/*"$1"*.log; do sed 's/^/  | /' "$log"; done
}

cpus=$(nproc)
status=0
cluster_start "$work/cluster" "$cpus" || status=$?
if ((status == 77)); then exit 77; fi
((status == 0)) || fail "the cluster did not start"
per_task=$((cpus / (frames / chunk)))
((per_task >= 1)) || per_task=1
echo "one-node cluster: $cpus CPUs, $per_task per task, slurmctld and slurmd on 127.0.0.1"

mkdir -p "$work/one" "$work/farm" "$work/requeued" "$work/failed" "$work/percent" "$work/logs"
started=$(milliseconds)
"$recurva" render --test-card "$work/one/f.####.png" "${render[@]}" --quiet
echo "one machine: recurva render --loop $frames (all $cpus CPUs): $(seconds_since "$started")"

# 1. The whole loop in 6 chunks, joined into a video when ffmpeg is here.
join=()
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  join=(--join "$work/farm/loop.mp4")
fi
started=$(milliseconds)
read -r render_job final_job < <("$farm/submit" --chunk "$chunk" --recurva "$recurva" \
  --logs "$work/logs" --cpus-per-task="$per_task" "${join[@]}" \
  -- --test-card "$work/farm/f.####.png" "${render[@]}")
[ -n "${final_job:-}" ] || fail "submit failed"
echo "farm: render job $render_job, final job $final_job"
wait_for_job "$render_job" 60
echo "farm: $frames frames in $((frames / chunk)) chunks on the cluster: $(seconds_since "$started") from submission to the last chunk's end"
wait_for_job "$final_job" 30
echo "farm: final job done $(seconds_since "$started") after submission"
show_logs "$render_job"
show_logs "final-$final_job"
expect_completed "$render_job"
expect_completed "$final_job"
[ "$(job_records "$render_job" | wc -l)" -eq $((frames / chunk)) ] || fail "not $((frames / chunk)) tasks"
expect_frames_identical "$work/farm"
if [ ${#join[@]} -gt 0 ]; then
  video_frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 "$work/farm/loop.mp4")
  [ "$video_frames" = "$frames" ] || fail "the video holds $video_frames frames, not $frames"
  echo "  the final job joined them into a video of $video_frames frames"
fi

# 2. The same loop, one chunk killed while it renders and re-queued: with --skip-existing its
# second run keeps the frames the first finished and renders the rest. One thread per chunk,
# so that its frames come slowly enough to be caught between two (the bytes are the same).
started=$(milliseconds)
read -r render_job final_job < <("$farm/submit" --chunk "$chunk" --recurva "$recurva" \
  --logs "$work/logs" --cpus-per-task="$per_task" \
  -- --test-card "$work/requeued/f.####.png" "${render[@]}" --skip-existing --threads 1)
[ -n "${final_job:-}" ] || fail "submit failed"
echo "requeue: render job $render_job, final job $final_job"
killed="" kept=()
deadline=$((SECONDS + 60))
while [ -z "$killed" ]; do
  ((SECONDS < deadline)) || fail "no chunk was caught between two of its frames"
  running=$(job_records "$render_job" | grep 'JobState=RUNNING' | field ArrayTaskId || true)
  [ -n "$running" ] || {
    job_records "$render_job" | field JobState | grep -qE 'PENDING|RUNNING|CONFIGURING' ||
      fail "every chunk ended before one was caught between two of its frames"
    sleep 0.02
    continue
  }
  for task in $running; do
    done_frames=()
    for ((frame = task * chunk; frame < (task + 1) * chunk; ++frame)); do
      printf -v name 'f.%04d.png' "$frame"
      [ -f "$work/requeued/$name" ] && done_frames+=("$name")
    done
    # Caught between frames: some done, so that the second run has frames to keep.
    if ((${#done_frames[@]} > 0 && ${#done_frames[@]} < chunk)); then
      for name in "${done_frames[@]}"; do kept+=("$name $(stat -c %i "$work/requeued/$name")"); done
      scontrol requeue "${render_job}_$task"
      # Slurm holds a re-queued job for two minutes before it starts it again. A few seconds
      # are enough here: only a launch within the second of the kill is refused by the node.
      until job_records "${render_job}_$task" | grep -q 'JobState=PENDING'; do sleep 0.05; done
      scontrol update JobId="${render_job}_$task" StartTime=now+3
      killed=$task
      echo "requeue: killed chunk ${render_job}_$task while running, ${#done_frames[@]} of its $chunk frames done, and re-queued it"
      break
    fi
  done
  sleep 0.02
done
wait_for_job "$render_job" 60
wait_for_job "$final_job" 30
echo "requeue: done $(seconds_since "$started") after submission"
show_logs "$render_job"
expect_completed "$render_job"
expect_completed "$final_job"
restarts=$(job_records "${render_job}_$killed" | field Restarts)
[ "$restarts" = 1 ] || fail "chunk $killed was run $((restarts + 1)) times, not twice"
expect_frames_identical "$work/requeued"
for entry in "${kept[@]}"; do
  name=${entry% *}
  [ "$(stat -c %i "$work/requeued/$name")" = "${entry#* }" ] ||
    fail "$name was finished before the kill, yet rendered again"
done
((${#kept[@]} > 0)) || fail "no frame was finished before the kill: nothing shows it kept"
echo "  the frames finished before the kill (${#kept[@]}) were kept, not rendered again"

# 3. A render that fails in every task (its input is cut short after the header, which only
# reading its pixels finds): the final job never runs, Slurm cancels it.
"$recurva" render --test-card "$work/whole-input.png" --scale 0.25 --quiet
head -c 300 "$work/whole-input.png" >"$work/cut-input.png"
read -r render_job final_job < <("$farm/submit" --chunk 12 --recurva "$recurva" \
  --logs "$work/logs" -- "$work/cut-input.png" "$work/failed/f.####.png" "${render[@]}")
[ -n "${final_job:-}" ] || fail "submit failed"
wait_for_job "$render_job" 30
wait_for_job "$final_job" 30
echo "failing render: job $render_job $(job_records "$render_job" | field JobState | sort -u | tr '\n' ' ')and final job $final_job $(job_records "$final_job" | field JobState)"
job_records "$render_job" | field JobState | grep -qvx FAILED && fail "a task of job $render_job did not fail"
[ "$(job_records "$final_job" | field JobState)" = CANCELLED ] || fail "the final job $final_job was not cancelled"

# 4. Submissions that cannot go through fail, saying why on one line, print no job ids, and
# leave no job behind: whatever Slurm or recurva refuses is found before anything runs.
all_jobs() { squeue --noheader --states=all --format=%i 2>/dev/null | sort || true; }
# what|environment (NAME=VALUE, or -)|the status|submit's options|after "--" (OUT: the output)
refusals=(
  "a partition the cluster lacks|-|1|--chunk 12 --partition=nosuch|--test-card OUT --loop 24"
  "more tasks than MaxArraySize|-|1|--chunk 1|--test-card OUT --loop 65"
  "no Slurm configuration (an empty file)|SLURM_CONF=$work/empty-slurm.conf|1|--chunk 12|--test-card OUT --loop 24"
  "a render option misspelt|-|2|--chunk 12|--test-card OUT --loop 24 --spinn 2"
  "a render value recurva refuses|-|2|--chunk 12|--test-card OUT --loop 24 --spin 1.5"
  "a render scale out of range|-|2|--chunk 12|--test-card OUT --loop 24 --scale 2"
  "an input that is not there|-|2|--chunk 12|$work/no-such-input.png OUT --loop 24"
)
refuse_case() {
  local what=$1 environment=$2 expected=$3 before status word
  read -r -a farm_options <<<"$4"
  local render_arguments=()
  for word in $5; do
    [ "$word" = OUT ] && word="$work/refused/f.####.png"
    render_arguments+=("$word")
  done
  before=$(all_jobs)
  status=0
  env ${environment/#-/} "$farm/submit" --recurva "$recurva" --logs "$work/logs" \
    "${farm_options[@]}" -- "${render_arguments[@]}" >"$work/out" 2>"$work/err" || status=$?
  echo "refused: $what: exit $status: $(head -c 300 "$work/err" | tr '\n' ' ')"
  [ "$status" = "$expected" ] || fail "$what: exit $status, not $expected"
  [ ! -s "$work/out" ] || fail "$what: printed job ids: $(cat "$work/out")"
  [ "$(grep -c '^submit: ' "$work/err")" = 1 ] || fail "$what: no one line of submit's saying why"
  [ "$(all_jobs)" = "$before" ] || fail "$what: jobs were submitted: $(all_jobs | tr '\n' ' ')"
  [ -z "$(ls -A "$work/refused")" ] || fail "$what: files were written: $(ls -A "$work/refused")"
}
mkdir -p "$work/refused"
: >"$work/empty-slurm.conf"
for entry in "${refusals[@]}"; do
  IFS='|' read -r what environment expected farm_options render_options <<<"$entry"
  refuse_case "$what" "$environment" "$expected" "$farm_options" "$render_options"
done

# 5. A logs folder with Slurm's pattern character in its name: the logs go there, by name.
logs="$work/logs/100%_%j"
read -r render_job final_job < <("$farm/submit" --chunk 12 --recurva "$recurva" --logs "$logs" \
  -- --test-card "$work/percent/f.####.png" "${render[@]}")
[ -n "${final_job:-}" ] || fail "submit with --logs '$logs' failed"
wait_for_job "$render_job" 60
wait_for_job "$final_job" 30
expect_completed "$render_job"
expect_completed "$final_job"
for log in "recurva-render-${render_job}_0.log" "recurva-render-${render_job}_1.log" \
  "recurva-final-$final_job.log"; do
  [ -s "$logs/$log" ] || fail "no log $log in '$logs': $(ls -A "$logs" 2>&1 | tr '\n' ' ')"
done
echo "logs: '$logs' holds the logs of both jobs"

# 6. The controller stopped: nothing can be submitted, and submit says so. Slurm's commands
# wait MessageTimeout for a controller that does not answer: 2 s from here on, not 10.
cluster_stop_daemon "$work/cluster/slurmctld.pid"
cp "$SLURM_CONF" "$work/stopped.conf"
echo "MessageTimeout=2" >>"$work/stopped.conf"
export SLURM_CONF=$work/stopped.conf
refuse_case "the controller stopped" - 1 "--chunk 12" "--test-card OUT --loop 24"
echo "PASS"
