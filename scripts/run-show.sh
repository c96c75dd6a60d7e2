#!/usr/bin/env bash
# Plays the show from its run folder, in a window when a display is there.
set -u
build=${1:-build}
shift || true
cd "$build/show" || exit 1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "vantrel: no display to show the window on (DISPLAY is not set)" >&2
  exit 2
fi
exec ./vantrel "$@"
