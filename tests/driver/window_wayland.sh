#!/usr/bin/env bash
# The real program in a window and full screen under a private headless sway
# (scripts/with-wayland-compositor.sh), KWin (scripts/with-kwin.sh) or mutter
# (scripts/with-mutter.sh), on Wayland, with the picture drawn at the size it fills
# (VANTREL_RESOLUTION=fit) and read from the screen's pixels (under mutter from the buffers the
# program committed: see tests/support/wayland_window.sh). The program runs as a copy under
# another name, so that the app id "vantrel" must come from the program rather than its file.
#   window_wayland.sh picture START VANTREL KEYS PROBE SHOW_DIR END
#     START "window" (-w) or "full": the window is 800x600 logical units, or covers the output,
#     and its picture has the output's pixels (at scale 2 a window shows 1600x1200 of them, at
#     1.5 1200x900) with the fitted picture's band where it belongs, shown pixel for pixel;
#     then END ends the show: "esc-held" (Esc held until it ends) or "esc-tap" (a 1 ms tap),
#     "close" (the compositor's close request) with exit code 0, "term" (SIGTERM) with 143
#   window_wayland.sh switch START VANTREL KEYS PROBE SHOW_DIR KEY
#     KEY (F11, alt+Return, alt+KP_Enter) switches to the other of window and full screen, and
#     again back, with the picture fitted to each; a window resized to 640x480 first comes back
#     at that size (under mutter, which cannot be asked to resize it, the 800x600 window comes
#     back), a show started full screen gets an 800x600 window. Esc ends it with 0
#   window_wayland.sh page-up - VANTREL KEYS PROBE SHOW_DIR
#     Page Up held moves the play time forward: the status line's time gets ahead of the time
#     since the program started, as the music alone never does
#   window_wayland.sh moved - VANTREL KEYS PROBE SHOW_DIR
#     the window moved to a second output, at scale 2 where the first is at 1: its picture
#     follows, with that output's pixels (1600x1200), shown pixel for pixel
# KEYS is wayland_keys, PROBE screen_picture_probe.
set -u
mode=$1
what=$2
vantrel=$3
keys_helper=$4
picture_probe=$5
show_dir=$6
source "$(dirname "$0")/../support/show_process.sh"
source "$(dirname "$0")/../support/wayland_window.sh"
unset SDL_VIDEODRIVER SDL_VIDEO_WAYLAND_WMCLASS SDL_VIDEO_X11_WMCLASS
cp "$vantrel" ./show-under-test || fail "cannot copy $vantrel"

# end_show HOW: Esc held or tapped, a close request or SIGTERM; checks the exit code.
end_show() {
  local expected=0
  case "$1" in
  esc-held) keys down Escape ;;
  esc-tap) keys tap Escape 1 ;;
  close) close_window || fail "no close request sent" ;;
  term) kill -TERM "$pid"; expected=143 ;;
  *) fail "no such ending: $1" ;;
  esac
  wait_end 60
  [ "$1" = esc-held ] && keys up Escape
  [ "$code" -eq "$expected" ] || fail "$1: exit code $code, expected $expected"
  log_complete || fail "the log does not end with the cinemascope and stream lines"
  echo "$1: exit code $code"
}

window_pixels() {
  check_picture "$(physical "$1")" "$(physical "$2")"
}

full_pixels() {
  check_picture "$output_width" "$output_height"
}

echo "output ${output_width}x${output_height} at scale $output_scale:" \
     "${output_logical_width}x${output_logical_height} logical"
start_keys "$keys_helper"
case "$mode" in
picture)
  start=$what end=$7
  if [ "$start" = window ]; then
    start_show env VANTREL_VIDEO=wayland VANTREL_RESOLUTION=fit ./show-under-test -w
    find_window
    wait_window 800 600 0
    window_pixels 800 600
  else
    start_show env VANTREL_VIDEO=wayland VANTREL_RESOLUTION=fit ./show-under-test
    find_window
    wait_window "$output_logical_width" "$output_logical_height" 1
    full_pixels
  fi
  end_show "$end"
  ;;
switch)
  start=$what key=$7
  if [ "$start" = window ]; then
    start_show env VANTREL_VIDEO=wayland VANTREL_RESOLUTION=fit ./show-under-test -w
    find_window
    wait_window 800 600 0
    # mutter resizes a window only as its user drags it: there it comes back at 800x600.
    sized="800 600"
    resize_window 640 480 && sized="640 480"
    wait_window $sized 0
    window_pixels $sized
    keys key "$key"
    wait_window "$output_logical_width" "$output_logical_height" 1
    full_pixels
    keys key "$key"
    wait_window $sized 0
    window_pixels $sized
  else
    start_show env VANTREL_VIDEO=wayland VANTREL_RESOLUTION=fit ./show-under-test
    find_window
    wait_window "$output_logical_width" "$output_logical_height" 1
    full_pixels
    keys key "$key"
    wait_window 800 600 0
    window_pixels 800 600
    keys key "$key"
    wait_window "$output_logical_width" "$output_logical_height" 1
    full_pixels
  fi
  echo "$key: there and back"
  end_show esc-held
  ;;
moved)
  start_show env VANTREL_VIDEO=wayland VANTREL_RESOLUTION=fit ./show-under-test -w
  find_window
  wait_window 800 600 0
  window_pixels 800 600
  # Made only now, so that the window opened on the first.
  swaymsg create_output >/dev/null || fail "sway made no second output"
  swaymsg output HEADLESS-2 mode 2560x1440 scale 2 pos "$output_logical_width" 0 >/dev/null ||
    fail "the second output refused 2560x1440 at scale 2"
  swaymsg "[con_id=$window] move container to output HEADLESS-2" >/dev/null ||
    fail "the window could not be moved"
  # The keyboard's focus stays on the first output's workspace unless it follows the window.
  swaymsg "[con_id=$window] focus" >/dev/null
  for _ in $(seq 1 300); do
    read -r _ x _ _ _ _ _ <<<"$(window_state)"
    [ "${x:-0}" -ge "$output_logical_width" ] && break
    sleep 0.1
  done
  [ "${x:-0}" -ge "$output_logical_width" ] || fail "the window stayed on the first output"
  output_scale=2
  wait_window 800 600 0
  window_pixels 800 600
  echo "moved to an output at scale 2: drawn with its pixels"
  end_show esc-tap
  ;;
page-up)
  started=$(date +%s)
  start_show env VANTREL_VIDEO=wayland ./show-under-test -w
  find_window
  # The status line is written in blocks: the last whole one may be a little behind, which
  # only makes the time read earlier than it is.
  keys down Prior
  ahead=""
  for _ in $(seq 1 1500); do
    shown=$(tr '\r' '\n' <out.txt | grep -E '^pos .* time [0-9]+:[0-9]+/' | tail -n 1 |
            sed -E 's/.* time ([0-9]+):([0-9]+)\/.*/\1 \2/')
    if [ -n "$shown" ]; then
      read -r minutes seconds <<<"$shown"
      play=$((10#$minutes * 60 + 10#$seconds)) since=$(( $(date +%s) - started + 1 ))
      if [ "$play" -ge $((since + 2)) ]; then
        ahead="play time $play s, $since s or less since the program started"
        break
      fi
    fi
    kill -0 "$pid" 2>/dev/null || fail "the show ended with Page Up held"
    sleep 0.2
  done
  keys up Prior
  [ -n "$ahead" ] || fail "Page Up held for five minutes did not move the play time forward"
  echo "Page Up held: $ahead"
  end_show esc-tap
  ;;
esac
echo "passed"
