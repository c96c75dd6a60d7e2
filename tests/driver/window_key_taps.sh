#!/usr/bin/env bash
# Key taps and holds under Xvfb, where frames are long and a tap is short.
#   window_key_taps.sh layer KEYS_PROBE X11_KEYS_PROBE SHOW_DIR
#     our GLFW 2 window layer read as the show's loop reads it (window_keys_probe): a tap of
#     Page Up or Page Down, press and release between two frames, reads as held in exactly one
#     frame, so the show moves exactly one step; a long hold reads as held in every frame while
#     it lasts and in none after; a tap of Esc ends the probe in the frame after it
#   window_key_taps.sh show VANTREL SHOW_DIR
#     the real program in a window: a 1 ms tap of Esc ends the show, every time (three runs)
set -u
mode=$1
if [ "$mode" = layer ]; then
  keys_probe=$2 x11_probe=$3 show_dir=$4
else
  vantrel=$2 show_dir=$3
fi
source "$(dirname "$0")/../support/show_process.sh"

# last_frame: the probe's latest frame number, -1 before its first.
last_frame() {
  local line
  line=$(tail -n 1 out.txt 2>/dev/null)
  echo "${line%% *}" | grep -E '^[0-9]+$' || echo -1
}

# wait_frames COUNT: waits until the probe has finished COUNT frames more than now.
wait_frames() {
  local until=$(( $(last_frame) + $1 ))
  for _ in $(seq 1 600); do
    [ "$(last_frame)" -ge "$until" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the probe ended early"
    sleep 0.1
  done
  fail "the probe did not go on for $1 frames"
}

# runs COLUMN: the lengths of the runs of frames in which that key (2 Page Up, 3 Page Down,
# 4 Esc) read as held, on one line.
runs() {
  awk -v c="$1" '$c == 1 { n++ } $c != 1 && n { printf "%d ", n; n = 0 }
                 END { if (n) printf "%d ", n; print "" }' out.txt
}

case "$mode" in
layer)
  start_show "$keys_probe"
  find_window
  taps=3
  for _ in $(seq 1 $taps); do
    for key in Prior Next; do
      "$x11_probe" tap "$window" "$key" || fail "cannot tap $key"
      wait_frames 3
    done
  done
  # A hold of Page Up over many frames, released once twenty have read it as held.
  xdotool keydown --window "$window" Prior
  for _ in $(seq 1 600); do
    read -r -a up <<<"$(runs 2)"
    [ "${#up[@]}" -gt "$taps" ] && [ "${up[-1]}" -ge 20 ] && break
    sleep 0.1
  done
  xdotool keyup --window "$window" Prior
  wait_frames 3
  "$x11_probe" tap "$window" Escape || fail "cannot tap Escape"
  wait_end 60
  [ "$code" -eq 0 ] || fail "exit code $code"

  page_up=$(runs 2) page_down=$(runs 3) esc=$(runs 4)
  echo "frames read as held, run by run: Page Up $page_up, Page Down $page_down, Esc $esc"
  read -r -a up <<<"$page_up"
  [ "${#up[@]}" -eq $((taps + 1)) ] || fail "Page Up: $taps taps and a hold, but runs $page_up"
  for i in $(seq 0 $((taps - 1))); do
    [ "${up[$i]}" -eq 1 ] || fail "Page Up tap $((i + 1)) read as held in ${up[$i]} frames"
  done
  [ "${up[$taps]}" -ge 20 ] || fail "Page Up held: read in ${up[$taps]} frames only"
  [ "$page_down" = "$(printf '1 %.0s' $(seq 1 $taps))" ] ||
    fail "Page Down: $taps taps, each to read in one frame, but runs $page_down"
  [ "$esc" = "1 " ] || fail "Esc: one tap to read in the last frame, but runs $esc"
  [ "$(tail -n 1 out.txt | cut -d' ' -f4)" = 1 ] || fail "the probe went on after Esc"
  ;;
show)
  for run in 1 2 3; do
    start_show "$vantrel" -w
    find_window
    xdotool windowfocus "$window" 2>/dev/null
    xdotool keydown --window "$window" Escape sleep 0.001 keyup --window "$window" Escape
    wait_end 60
    # The show may end on the press, its window gone before the release could be sent to it:
    # the key is released on the server, so that the next run does not start with it held.
    xdotool keyup Escape 2>/dev/null
    [ "$code" -eq 0 ] || fail "run $run: exit code $code"
    log_complete || fail "run $run: the log does not end with the cinemascope and stream lines"
    echo "run $run: a 1 ms tap of Esc ended the show"
  done
  ;;
esac
echo "passed"
