#!/usr/bin/env bash
# The farm scripts without a cluster: submit runs against a stand-in sbatch that records what it
# is given, and the recorded jobs are then run here as Slurm would run them.
#
#   scripts_test.sh RECURVA FARM_SCRIPTS
set -euo pipefail

recurva=$(realpath "$1")
farm=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/recurva-farm-scripts.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stand-in: each call's arguments, NUL-separated, in calls/N; it answers with job id 100+N.
mkdir -p "$work/bin" "$work/calls"
# SBATCH_REFUSE=N makes call N fail as sbatch does; SBATCH_ANSWER=TEXT makes call
# SBATCH_ANSWER_CALL (default 0) answer TEXT instead of an id; SCANCEL_FAIL=1 makes scancel fail.
cat >"$work/bin/sbatch" <<'EOF'
#!/usr/bin/env bash
n=$(find "$CALLS" -type f -name '[0-9]*' | wc -l)
printf '%s\0' "$@" >"$CALLS/$n"
if [ "${SBATCH_REFUSE:-}" = "$n" ]; then
  echo "sbatch: error: Batch job submission failed: Invalid partition name specified" >&2
  exit 1
fi
if [ "${SBATCH_ANSWER+given}" ] && [ "${SBATCH_ANSWER_CALL:-0}" = "$n" ]; then
  echo "$SBATCH_ANSWER"
  exit 0
fi
echo "$((100 + n));farm"
EOF
cat >"$work/bin/scancel" <<'EOF'
#!/usr/bin/env bash
printf '%s\0' scancel "$@" >"$CALLS/scancel"
[ -z "${SCANCEL_FAIL:-}" ]
EOF
chmod +x "$work/bin/sbatch" "$work/bin/scancel"
export PATH="$work/bin:$PATH" CALLS="$work/calls"

submit() { (cd "$work/run" && "$farm/submit" --recurva "$recurva" "$@"); }
mkdir -p "$work/run"

# 1. Refusals: one line, exit status 2, and nothing submitted.
refusals=(
  "a chunk of no frames|--chunk 0 -- --test-card o.####.png --frames 1-10"
  "a chunk larger than the range|--chunk 11 -- --test-card o.####.png --frames 1-10"
  "a chunk larger than the loop|--chunk 5 -- --test-card o.####.png --loop 4"
  "a chunk that is not a number|--chunk four -- --test-card o.####.png --frames 1-10"
  "no chunk|-- --test-card o.####.png --frames 1-10"
  "a range with letters|--chunk 2 -- --test-card o.####.png --frames 1-x"
  "a range backwards|--chunk 2 -- --test-card o.####.png --frames 10-1"
  "a range with dots|--chunk 2 -- --test-card o.####.png --frames 1..10"
  "an empty range|--chunk 2 -- --test-card o.####.png --frames="
  "frames beyond the loop|--chunk 2 -- --test-card o.####.png --loop 10 --frames 5-10"
  "no range at all|--chunk 2 -- --test-card o.####.png"
  "an output without a frame number|--chunk 2 -- --test-card o.png --frames 1-10"
  "an output with two frame numbers|--chunk 2 -- --test-card o.##.%04d.png --frames 1-10"
  "no '--' before the render's arguments|--chunk 2 o.####.png --frames 1-10"
  "a video of an unknown kind|--chunk 2 --join o.avi -- --test-card o.####.png --frames 1-10"
  "a frame rate of zero|--chunk 2 --join o.mp4 --fps 0 -- --test-card o.####.png --frames 1-10"
  "a frame rate below what recurva join takes|--chunk 2 --join o.mp4 --fps 0.005 -- --test-card o.####.png --frames 1-10"
  "a frame rate recurva does not take|--chunk 2 --join o.mp4 --fps 30000/1001 -- --test-card o.####.png --frames 1-10"
  "a frame rate above 1000|--chunk 2 --join o.mp4 --fps 1001 -- --test-card o.####.png --frames 1-10"
  "an array set by hand|--chunk 2 --array=0-3 -- --test-card o.####.png --frames 1-10"
  "three file names|--chunk 2 -- a.png b.png o.####.png --frames 1-10"
  "an output folder that does not exist|--chunk 2 -- --test-card nowhere/o.####.png --frames 1-10"
  "a video folder that does not exist|--chunk 2 --join nowhere/o.mp4 -- --test-card o.####.png --frames 1-10"
  "a render option recurva does not know|--chunk 2 -- --test-card o.####.png --frames 1-10 --spinn 2"
  "a render value recurva refuses|--chunk 2 -- --test-card o.####.png --frames 1-10 --spin 1.5"
  "a render option only for videos|--chunk 2 -- --test-card o.####.png --frames 1-10 --fps 12"
  "an input that is not there|--chunk 2 -- no-such-input.png o.####.png --frames 1-10"
  "a logs folder whose name Slurm cannot keep|--chunk 2 --logs a\\b -- --test-card o.####.png --frames 1-10"
)
for entry in "${refusals[@]}"; do
  what=${entry%%|*}
  read -r -a arguments <<<"${entry#*|}"
  status=0
  submit "${arguments[@]}" >"$work/out" 2>"$work/err" || status=$?
  lines=$(wc -l <"$work/err")
  if [ "$status" -ne 2 ] || [ "$lines" -ne 1 ] || [ -s "$work/out" ]; then
    fail "$what: exit $status, $lines lines: $(cat "$work/err")"
  fi
  if [ -n "$(ls -A "$work/calls")" ]; then
    fail "$what: sbatch was called"
    rm -f "$work/calls"/*
  fi
done
status=0
submit --recurva "$work/nowhere" --chunk 2 -- --test-card o.####.png --frames 1-10 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && [ -z "$(ls -A "$work/calls")" ] || fail "a missing recurva: exit $status"

# 2. A submission with names a shell would take apart: every word reaches the jobs as it is.
folder='out dir;$(touch pwned)'
input="in 'q' \`touch pwned\` *.png"
mkdir -p "$work/run/$folder"
"$recurva" render --test-card "$work/run/$input" --scale 0.05 --quiet
output="$folder/f \$HOME.###.png"
ids=$(submit --chunk 4 --partition=farm "--comment=a b" --join "$folder/v \$x.mp4" --fps 12 \
  -- "$input" "$output" --frames -2-7 --scale 0.05 --spin 2)
[ "$ids" = "100 101" ] || fail "submit printed '$ids', not the two job ids"
# recurva checked the render's arguments before the submission and rendered nothing.
[ -z "$(ls -A "$work/run/$folder")" ] || fail "submit wrote files: $(ls -A "$work/run/$folder")"

read_call() {
  call=()
  while IFS= read -r -d '' word; do call+=("$word"); done <"$work/calls/$1"
}
# The arguments after the batch script in a recorded call.
script_arguments() {
  local i
  for i in "${!call[@]}"; do
    if [[ ${call[i]} == */"$1" ]]; then
      script=${call[i]}
      arguments=("${call[@]:i+1}")
      return
    fi
  done
  fail "no $1 in the call: ${call[*]}"
}
read_call 0
[[ " ${call[*]} " == *" --array=0-2 "* ]] || fail "10 frames in chunks of 4 are not tasks 0-2: ${call[*]}"
[[ " ${call[*]} " == *" --comment=a b "* ]] || fail "the sbatch option with a space was split"
script_arguments render-chunk.sbatch
expected=("$recurva" -2 7 4 "$input" "$output" --scale 0.05 --spin 2)
[ "${arguments[*]}" = "${expected[*]}" ] && [ ${#arguments[@]} -eq ${#expected[@]} ] ||
  fail "the render job's arguments: ${arguments[*]}"

# Each task as Slurm runs it: the chunks are -2..1, 2..5 and 6..7 (the last one shorter).
for task in 0 1 2; do
  (cd "$work/run" && SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_JOB_ID=100 \
    bash "$script" "${arguments[@]}") >"$work/task$task.log" 2>&1 ||
    fail "task $task failed: $(cat "$work/task$task.log")"
done
grep -q "frames 6-7 done" "$work/task2.log" || fail "the last chunk is not 6-7: $(cat "$work/task2.log")"
names=$(cd "$work/run/$folder" && ls -A | LC_ALL=C sort)
expected_names=$(for f in -02 -01 000 001 002 003 004 005 006 007; do echo "f \$HOME.$f.png"; done |
  LC_ALL=C sort)
[ "$names" = "$expected_names" ] || fail "the frames written: $names"
[ ! -e "$work/run/pwned" ] && [ ! -e "$work/run/$folder/pwned" ] || fail "a file name was run as a command"
status=0
(cd "$work/run" && SLURM_ARRAY_TASK_ID=3 bash "$script" "${arguments[@]}") 2>/dev/null || status=$?
[ "$status" -ne 0 ] || fail "a task past the range succeeded"

read_call 1
[[ " ${call[*]} " == *" --dependency=afterok:100 "* ]] || fail "the final job does not wait for job 100"
script_arguments finish.sbatch
final_script=$script final_arguments=("${arguments[@]}")
[ "${final_arguments[0]}" = "$recurva" ] || fail "the final job is not given the recurva that joins"
run_final() { (cd "$work/run" && bash "$final_script" "${final_arguments[@]}"); }
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  run_final >"$work/final.log" 2>&1 || fail "the final job failed: $(cat "$work/final.log")"
  # 64 x 36 frames: even already; the count is what the join must get right.
  count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$work/run/$folder/v \$x.mp4")
  [ "$count" = 10 ] || fail "the joined video holds $count frames, not 10"
  [ -z "$(find "$work/run/$folder" -name '.*')" ] || fail "the join left a partial video behind"
  # A frame that is there but cut short passes the final check and is refused by recurva join,
  # naming it, and no partial video is left.
  frame="$work/run/$folder/f \$HOME.004.png"
  cp "$frame" "$work/whole.png"
  head -c 200 "$work/whole.png" >"$frame"
  status=0
  run_final >"$work/final.log" 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q "cannot read '.*004.png'" "$work/final.log" ||
    fail "a frame cut short: exit $status, $(cat "$work/final.log")"
  [ -z "$(find "$work/run/$folder" -name '.*')" ] || fail "the failed join left a partial video"
  cp "$work/whole.png" "$frame"
else
  echo "ffmpeg is not installed: the join is not tried"
fi
final_arguments[6]=""  # no video
run_final >/dev/null || fail "the final check failed with every frame there"
# The check without a join: a frame missing (the first, one inside, the last) or empty fails it,
# in one line naming the frame. kind|frame
final_check_cases=("missing|-02" "missing|003" "missing|007" "empty|005" "empty|007")
for entry in "${final_check_cases[@]}"; do
  kind=${entry%|*} number=${entry#*|}
  frame="$work/run/$folder/f \$HOME.$number.png"
  mv "$frame" "$work/run/kept.png"
  [ "$kind" = missing ] || : >"$frame"
  status=0
  run_final >/dev/null 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF ".$number.png" "$work/err" ||
    fail "frame $number $kind: exit $status, $(cat "$work/err")"
  mv "$work/run/kept.png" "$frame"
done
run_final >/dev/null || fail "the final check failed with every frame back"

# 3. A loop cut into chunks: the tasks render --loop N with their own --frames.
rm -f "$work/calls"/*
submit --chunk 3 -- --test-card "$folder/l.%02d.png" --loop 7 --scale 0.05 >/dev/null
read_call 0
script_arguments render-chunk.sbatch
[[ " ${call[*]} " == *" --array=0-2 "* ]] || fail "7 frames in chunks of 3 are not tasks 0-2"
[ "${arguments[*]:1:3}" = "0 6 3" ] || fail "the loop's range: ${arguments[*]:1:3}"
(cd "$work/run" && SLURM_ARRAY_TASK_ID=2 bash "$script" "${arguments[@]}") >/dev/null 2>&1
"$recurva" render --test-card "$work/run/whole.%02d.png" --loop 7 --scale 0.05 --quiet
cmp -s "$work/run/$folder/l.06.png" "$work/run/whole.06.png" ||
  fail "frame 6 of the loop rendered alone differs from the whole loop's"

# 4. sbatch refusing or answering something else: submit fails (status 1, its own lines last),
# prints no ids, submits nothing after, and cancels the render job when the final job fails.
# what|environment (+ for a space)|the calls made|scancel's arguments (- for none)|submit says
sbatch_failures=(
  "the render job refused|SBATCH_REFUSE=0|1|-|the render job .* was not submitted"
  "the final job refused|SBATCH_REFUSE=1|2|100|the render job 100 is cancelled"
  "the final job refused, the cancel failing|SBATCH_REFUSE=1 SCANCEL_FAIL=1|2|100|cancel it with scancel 100"
  "no job id in sbatch's answer|SBATCH_ANSWER=|1|-|not a job id"
  "a warning for an answer|SBATCH_ANSWER=sbatch:+warning|1|-|not a job id"
  "no id for the final job|SBATCH_ANSWER= SBATCH_ANSWER_CALL=1|2|100|the render job 100 is cancelled"
)
for entry in "${sbatch_failures[@]}"; do
  IFS='|' read -r what environment calls cancelled last <<<"$entry"
  rm -f "$work/calls"/*
  variables=()
  for variable in $environment; do variables+=("${variable//+/ }"); done
  status=0
  (cd "$work/run" && env "${variables[@]}" "$farm/submit" --recurva "$recurva" --chunk 2 \
    -- --test-card o.####.png --frames 1-10) >"$work/out" 2>"$work/err" || status=$?
  made=$(find "$work/calls" -type f -name '[0-9]*' | wc -l)
  cancel_call=-
  if [ -f "$work/calls/scancel" ]; then
    read_call scancel
    cancel_call=${call[*]:1}
  fi
  if [ "$status" -ne 1 ] || [ -s "$work/out" ] || [ "$made" != "$calls" ] ||
    [ "$cancel_call" != "$cancelled" ] || ! tail -n 1 "$work/err" | grep -q "^submit: " ||
    ! grep -q "^submit: .*$last" "$work/err"; then
    fail "$what: exit $status, $made calls, scancel $cancel_call, printed '$(cat "$work/out")': $(cat "$work/err")"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "PASS"
