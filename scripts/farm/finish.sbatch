#!/usr/bin/env bash
# The last job of a farm render (see submit), run after every chunk succeeded: checks that each
# frame file of the range is there and, when given a video name, joins the frames into it.
#
#   finish.sbatch FIRST LAST PREFIX WIDTH SUFFIX [VIDEO [FPS]]
#
# Frame f's file is PREFIX, f in WIDTH digits (zero-padded, as printf's %0*d), SUFFIX.
set -euo pipefail

if [ $# -lt 5 ]; then
  echo "finish: run by submit: FIRST LAST PREFIX WIDTH SUFFIX [VIDEO [FPS]]" >&2
  exit 2
fi
first=$1 last=$2 prefix=$3 width=$4 suffix=$5 video=${6:-} fps=${7:-24}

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

# The video: H.264 in 4:2:0 at quality 18 for .mp4/.mov/.mkv, VP9 for .webm. ffmpeg reads the
# frames through numbered links, so no file name is ever taken as a pattern by it; odd sizes are
# padded by a pixel, which 4:2:0 needs. (When recurva writes video itself, this should call it.)
case ${video##*.} in
  webm) codec=(-c:v libvpx-vp9 -crf 31 -b:v 0 -pix_fmt yuv420p) ;;
  mp4 | mov) codec=(-c:v libx264 -pix_fmt yuv420p -crf 18 -movflags +faststart) ;;
  *) codec=(-c:v libx264 -pix_fmt yuv420p -crf 18) ;;
esac
command -v ffmpeg >/dev/null || {
  echo "finish: ffmpeg is not installed here, so '$video' cannot be made" >&2
  exit 1
}
links=$(mktemp -d "${TMPDIR:-/tmp}/recurva-join.XXXXXX")
video_folder=$(dirname -- "$video")
partial=$(mktemp "$video_folder/.$(basename -- "$video").XXXXXX")
trap 'rm -rf -- "$links" "$partial" "$partial.${video##*.}"' EXIT
extension=${suffix##*.}
for ((frame = first; frame <= last; ++frame)); do
  name=$(frame_file "$frame")
  [[ $name == /* ]] || name=$PWD/$name
  ln -s -- "$name" "$links/$(printf '%09d' $((frame - first))).$extension"
done
started=$(date +%s)
# The partial file keeps the video's extension, so ffmpeg picks the container by it.
ffmpeg -nostdin -hide_banner -loglevel error -y -framerate "$fps" -start_number 0 \
  -i "$links/%09d.$extension" -vf "pad=ceil(iw/2)*2:ceil(ih/2)*2" "${codec[@]}" \
  "$partial.${video##*.}"
mv -f -- "$partial.${video##*.}" "$video"
echo "finish: joined into $video in $(($(date +%s) - started)) s"
