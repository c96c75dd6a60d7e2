#!/usr/bin/env bash
# What the real program shows under Xvfb, read from the screen.
#   window_picture.sh full VANTREL PROBE SHOW_DIR     full screen: the window covers the screen
#                                                     and the picture fills as much of it as
#                                                     its 4:3 shape allows, centred; Esc ends it
#   window_picture.sh window VANTREL PROBE SHOW_DIR   -w: an 800x600 window; resized, the
#                                                     picture follows; a window manager's close
#                                                     request ends the show with exit code 0
# The show's picture has its letterbox bars black and colour across the whole band between
# them, so the box around every non-black pixel gives where the picture was put: its left and
# right edges exactly, the band's top and bottom within a row or two of filtering.
set -u
mode=$1
vantrel=$2
probe=$3
show_dir=$4
source "$(dirname "$0")/../support/show_process.sh"

# check_picture TARGET WIDTH HEIGHT: waits (a few seconds at most) until the probe sees the
# target at that size with the picture where it belongs.
check_picture() {
  local target=$1 width=$2 height=$3 seen="" l t r b
  read -r l t r b <<<"$(expected_box "$width" "$height")"
  for _ in $(seq 1 50); do
    seen=$("$probe" picture "$target")
    read -r sw sh sl st sr sb <<<"$seen"
    if [ "$sw $sh" = "$width $height" ] && [ "$sl" = "$l" ] && [ "$sr" = "$r" ] &&
       [ "${st:-x}" != none ] && [ $((st - t)) -ge -2 ] && [ $((st - t)) -le 2 ] &&
       [ $((sb - b)) -ge -2 ] && [ $((sb - b)) -le 2 ]; then
      echo "$target ${width}x${height}: picture box $sl $st $sr $sb, as expected"
      return 0
    fi
    sleep 0.1
  done
  fail "$target: expected ${width}x${height} with the picture's band at $l $t $r $b, saw $seen"
}

case "$mode" in
full)
  start_show "$vantrel"
  find_window
  read -r screen_width screen_height _ <<<"$("$probe" picture root)"
  check_picture "$window" "$screen_width" "$screen_height"
  check_picture root "$screen_width" "$screen_height"
  xdotool keydown --window "$window" Escape
  sleep 0.5
  xdotool keyup --window "$window" Escape 2>/dev/null
  ;;
window)
  start_show "$vantrel" -w
  find_window
  check_picture "$window" 800 600
  # The window opens in the middle of the screen: in the corner, every size below fits on the
  # screen, where the probe can read all of it.
  xdotool windowmove "$window" 0 0
  xdotool windowsize "$window" 1000 500
  check_picture "$window" 1000 500
  xdotool windowsize "$window" 600 700
  check_picture "$window" 600 700
  # larger than the show's size: drawn at this size where the picture follows the window
  xdotool windowsize "$window" 1000 760
  check_picture "$window" 1000 760
  "$probe" close "$window" || fail "the close request could not be sent"
  ;;
esac

wait_end 10
[ "$code" -eq 0 ] || fail "exit code $code"
log_complete || fail "the log does not end with the cinemascope and stream lines"
echo "passed"
