#!/usr/bin/env bash
# The probe's eyes: under a private X server or compositor (see CMakeLists.txt), the calibration
# source's still window, blue but for a red square (red 200, green and blue 40) of 24x24 around
# where the patch belongs, is read by av_sync_probe --look, which must find the window and see
# the red's luminance, 87.8: a patch read 8 or more pixels from its place shows the blue (58.2),
# or the desktop's background, a pixel format read the wrong way round the blue's level too. On
# Wayland the copy must also have the output's pixels (at scale 2, 16x16 for 8x8 logical units).
#   probe_eyes.sh look x11|wayland PROBE CALIBRATE [PIXELS]
#   probe_eyes.sh refusals PROBE: bad arguments and a display that is not there, said clearly
set -u
fail() { echo "FAIL: $*"; exit 1; }

if [ "$1" = refusals ]; then
  probe=$2
  while IFS='|' read -r expected args; do
    read -ra words <<<"$args"
    said=$(env -u DISPLAY WAYLAND_DISPLAY=/nonexistent/wayland-0 "$probe" "${words[@]}" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "av_sync_probe $args: exit $status, not 2"
    grep -q "$expected" <<<"$said" || fail "av_sync_probe $args said \"$said\", not $expected"
    echo "av_sync_probe $args: $said"
  done <<'EOF'
usage: av_sync_probe|--look --display mir
usage: av_sync_probe|--look --patch middle
usage: av_sync_probe|--music
no X display|--look
no Wayland compositor|--look --display wayland
EOF
  exit 0
fi

display=$2 probe=$3 calibrate=$4 pixels=${5:-8x8}
still=""
work=$(mktemp -d)
trap '[ -n "$still" ] && kill "$still" 2>/dev/null; rm -rf "$work"' EXIT
"$calibrate" --still --display "$display" 2>"$work/still-err.txt" &
still=$!
seen=$("$probe" --look --display "$display" --window "_Vantrel_ calibration" 2>&1) ||
  fail "the probe did not read the patch: $seen; the window: $(cat "$work/still-err.txt")"
echo "$seen"
level=$(sed -n 's/^level //p' <<<"$seen")
awk -v l="$level" 'BEGIN { exit !(l >= 86.8 && l <= 88.8) }' ||
  fail "the patch's level is ${level:-none}, not 87.8"
if [ "$display" = wayland ]; then
  grep -q "copied as $pixels pixels" <<<"$seen" || fail "the copy is not $pixels pixels"
  grep -q "each placed at its frame's moment" <<<"$seen" ||
    fail "the compositor's frame moments are not on the probe's clock"
fi
echo "PASS"
