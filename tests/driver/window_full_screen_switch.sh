#!/usr/bin/env bash
# F11 and Alt+Enter under Xvfb, where no window manager runs, so the window's place is exactly
# where it is put:
#   window_full_screen_switch.sh START KEY VANTREL PICTURE_PROBE KEYS_PROBE SHOW_DIR
# START is "window" (-w, the window moved and resized first) or "full"; KEY an xdotool key
# name. The key switches to the other of window and full screen, and again back: full screen
# covers the screen with the pointer hidden; the window comes back at the size and place it had,
# or, for a show that started full screen, at 800x600 in the middle of the screen, with the
# pointer shown. Each time the picture is fitted to the new size (the screen and the window's
# sizes are all 4:3, so the picture spans the whole width) and the show goes on drawing; the
# switch keys end nothing, and Esc ends the show as before.
set -u
start=$1
key=$2
vantrel=$3
picture_probe=$4
keys_probe=$5
show_dir=$6
source "$(dirname "$0")/../support/show_process.sh"

# wait_geometry X Y WIDTH HEIGHT: waits until the window is there, at that size.
wait_geometry() {
  local seen=""
  for _ in $(seq 1 300); do
    seen=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null |
           awk -F= '$1 == "X" || $1 == "Y" || $1 == "WIDTH" || $1 == "HEIGHT" { printf "%s ", $2 }')
    [ "$seen" = "$* " ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the show ended"
    sleep 0.1
  done
  fail "expected the window at $*, saw ${seen:-nothing}"
}

# check_shown WIDTH POINTER: waits until the picture spans the window's width, the pointer
# over the window is POINTER (shown or hidden) and the window's pixels change from frame to
# frame.
check_shown() {
  local width=$1 pointer=$2 box="" seen="" first="" sum=""
  read -r x y _ <<<"$(xdotool getwindowgeometry --shell "$window" |
                      awk -F= '$1 == "X" || $1 == "Y" { printf "%s ", $2 }')"
  xdotool mousemove $((x + 20)) $((y + 20))
  for _ in $(seq 1 300); do
    box=$("$picture_probe" picture "$window")
    seen=$("$keys_probe" pointer)
    read -r _ _ left _ right _ <<<"$box"
    [ "$left" = 0 ] && [ "${right:-}" = "$width" ] && [ "$seen" = "$pointer" ] && break
    sleep 0.1
  done
  [ "$left" = 0 ] && [ "${right:-}" = "$width" ] ||
    fail "the picture does not span the window's $width pixels: $box"
  [ "$seen" = "$pointer" ] || fail "the pointer is $seen, not $pointer"
  first=$("$keys_probe" sum "$window")
  for _ in $(seq 1 300); do
    sum=$("$keys_probe" sum "$window")
    [ "$sum" != "$first" ] && break
    sleep 0.1
  done
  [ "$sum" != "$first" ] || fail "the show no longer draws"
  echo "picture across $width pixels, pointer $pointer, still drawing"
}

# switch EXPECTED: presses the key, and waits for the window at EXPECTED (X Y WIDTH HEIGHT).
switch() {
  xdotool key --window "$window" "$key"
  wait_geometry "$@"
  echo "$key: the window at $*"
}

read -r screen_width screen_height _ <<<"$("$picture_probe" picture root)"
full="0 0 $screen_width $screen_height"
case "$start" in
window)
  start_show "$vantrel" -w
  find_window
  xdotool windowmove "$window" 40 30 windowsize "$window" 640 480
  placed="40 30 640 480"
  wait_geometry $placed
  check_shown 640 shown
  ;;
full)
  start_show "$vantrel"
  find_window
  placed="$(( (screen_width - 800) / 2 )) $(( (screen_height - 600) / 2 )) 800 600"
  wait_geometry $full
  ;;
esac
xdotool windowfocus "$window" 2>/dev/null

if [ "$start" = window ]; then
  switch $full
  check_shown "$screen_width" hidden
  switch $placed
  check_shown 640 shown
else
  switch $placed
  check_shown 800 shown
  switch $full
  check_shown "$screen_width" hidden
fi

xdotool keydown --window "$window" Escape
sleep 0.5
xdotool keyup --window "$window" Escape 2>/dev/null
wait_end 60
[ "$code" -eq 0 ] || fail "exit code $code"
echo "passed"
