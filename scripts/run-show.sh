#!/usr/bin/env bash
# Plays the show from its run folder, in a window when a display is there.
set -u
build=${1:-build}
shift || true
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No display: render the show to a video file instead, and say where it is.
  echo "vantrel: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): making a video instead" >&2
  exec bash "$(dirname "$0")/../tools/capture/make-video.sh" "$build"
fi
cd "$build/show" || exit 1
exec ./vantrel "$@"
