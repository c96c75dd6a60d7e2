#!/usr/bin/env bash
# Renders the whole show to BUILD/vantrel.mp4 with vantrel-capture, from the run folder.
# The show's own standard output (its status line, every frame) goes to BUILD/vantrel-video.log.
# usage: tools/capture/make-video.sh [BUILD_DIR]
set -u
build=$(cd "${1:-build}" && pwd) || exit 1
video="$build/vantrel.mp4"
log="$build/vantrel-video.log"
cd "$build/show" || exit 1
echo "vantrel: rendering the show to $video (the show's own output goes to $log)" >&2
./vantrel-capture -o "$video" >"$log"
code=$?
if [ "$code" -eq 0 ]; then
  echo "vantrel: the show is in $video" >&2
else
  echo "vantrel: the video was not made (exit code $code); see the lines above and $log" >&2
fi
exit "$code"
