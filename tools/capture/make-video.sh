#!/usr/bin/env bash
# Renders the whole show to BUILD/vantrel.mp4 with vantrel-capture, from the run folder, on every
# core the capture may use; the capture prints its own progress and nothing of the show's.
# usage: tools/capture/make-video.sh [BUILD_DIR]
set -u
build=$(cd "${1:-build}" && pwd) || exit 1
video="$build/vantrel.mp4"
cd "$build/show" || exit 1
echo "vantrel: rendering the show to $video" >&2
./vantrel-capture -o "$video"
code=$?
if [ "$code" -eq 0 ]; then
  echo "vantrel: the show is in $video" >&2
else
  echo "vantrel: the video was not made (exit code $code); see the lines above" >&2
fi
exit "$code"
