#!/usr/bin/env bash
# The last job of a farm render (see submit), run after every chunk succeeded: checks that each
# frame file of the range is there and, when given a video name, joins the frames into it.
#
#   finish.sbatch RECURVA FIRST LAST PREFIX WIDTH SUFFIX [VIDEO [FPS]]
#
# Frame f's file is PREFIX, f in WIDTH digits (zero-padded, as printf's %0*d), SUFFIX. The video
# is written by `RECURVA join`, with the defaults and the checks of recurva's own video output.
set -euo pipefail

if [ $# -lt 6 ]; then
  echo "finish: run by submit: RECURVA FIRST LAST PREFIX WIDTH SUFFIX [VIDEO [FPS]]" >&2
  exit 2
fi
recurva=$1 first=$2 last=$3 prefix=$4 width=$5 suffix=$6 video=${7:-} fps=${8:-24}

frame_file() { printf '%s%0*d%s' "$prefix" "$width" "$1" "$suffix"; }

# recurva renames a frame into place only once it is complete, so a frame file that is there and
# not empty is a finished frame.
missing=()
for ((frame = first; frame <= last; ++frame)); do
  name=$(frame_file "$frame")
  [ -s "$name" ] || missing+=("$name")
done
count=$((last - first + 1))
if [ ${#missing[@]} -gt 0 ]; then
  echo "finish: ${#missing[@]} of $count frames are missing, the first: ${missing[0]}" >&2
  exit 1
fi
echo "finish: all $count frames $(frame_file "$first") ... $(frame_file "$last") are there"
[ -n "$video" ] || exit 0

# recurva reads the frames by the output's own pattern (%0Nd, or %d when it had no width),
# refuses a frame it cannot read or one of another size or depth, and renames the video into
# place only when ffmpeg has finished with success.
if ((width > 0)); then number="%0${width}d"; else number="%d"; fi
started=$(date +%s)
"$recurva" join "$prefix$number$suffix" "$video" "--frames=$first-$last" --fps "$fps" --quiet
echo "finish: joined into $video in $(($(date +%s) - started)) s"
