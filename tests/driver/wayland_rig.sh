#!/usr/bin/env bash
# The Wayland window tests' rig, with sdl_window_probe standing for the show:
#   wayland_rig.sh lifetime WITH_WAYLAND_COMPOSITOR
#     the script gives its command the compositor's sockets by absolute path and no DISPLAY,
#     the output at the mode and scale asked, and ends with the command's status; it stops the
#     compositor and removes its runtime folder when the command ends, when it is sent
#     SIGTERM (status 143), and, but for the folder, when it is killed outright; 125 when the
#     output cannot take the mode
#   wayland_rig.sh keys SDL_PROBE KEYS          under with-wayland-compositor.sh: a keyboard
#     made before the window gives it every one of 100 taps of 1 ms, Alt with Enter and with
#     keypad Enter, F11, and Esc held
#   wayland_rig.sh screen OUTPUT SCALE window|full high|low SDL_PROBE PICTURE_PROBE
#     under with-wayland-compositor.sh --scale SCALE OUTPUT: SDL's framebuffer has the
#     output's pixels (high: SDL_WINDOW_ALLOW_HIGHDPI) or the window's logical size (low), and
#     screen_picture_probe's evenness tells the two apart: at least 0.4 for the first, below
#     0.1 for a picture that sway scaled up
set -u
mode=$1
shift
folder=$(mktemp -d)
probe_pid=""
# Whatever a failed case leaves: the probe, a command and a compositor that outlived their
# script.
left="" left_folder=""
trap '[ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null; [ -n "$left" ] && kill $left 2>/dev/null
      [ -n "$left_folder" ] && rm -rf "$left_folder"; cd /; rm -rf "$folder"' EXIT
cd "$folder" || exit 1

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt run.txt; do [ -s "$f" ] && { echo "--- $f:"; tail -n 20 "$f"; }; done
  exit 1
}

# gone PID: waits (ten seconds at most) until that process has ended.
# A zombie counts as ended: with no parent left to reap it, it may stay one.
gone() {
  for _ in $(seq 1 100); do
    case "$(ps -o stat= -p "$1" 2>/dev/null)" in "" | Z*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

# The command's side of a run: what it was given, written to run.txt.
report_run='echo "$WAYLAND_DISPLAY $SWAYSOCK ${DISPLAY-unset}" >run.txt
            swaymsg -t get_outputs -r | jq -r ".[0] | \"\(.current_mode.width)x\(.current_mode.height) \(.scale)\"" >>run.txt'

# compositor_of_run: the compositor's process id and runtime folder from run.txt.
compositor_of_run() {
  local display ipc
  read -r display ipc _ <run.txt
  sway_folder=$(dirname "$display")
  sway_pid=${ipc%.sock}
  sway_pid=${sway_pid##*.}
}

start_probe() {
  SDL_VIDEODRIVER=wayland "$probe" "$@" >out.txt 2>err.txt &
  probe_pid=$!
}

# probe_window: waits for the probe's window; "X Y WIDTH HEIGHT FULL".
probe_window() {
  local state=""
  for _ in $(seq 1 300); do
    state=$(swaymsg -t get_tree -r | jq -r 'first(.. | objects |
            select(.app_id? == "sdl_window_probe") |
            "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.fullscreen_mode)")')
    [ -n "$state" ] && [ "$state" = "${1:-$state}" ] && echo "$state" && return 0
    kill -0 "$probe_pid" 2>/dev/null || fail "the probe ended"
    sleep 0.1
  done
  fail "no probe window ${1:-}"
}

# probe_ended: waits for the probe to end with status 0.
probe_ended() {
  local code
  for _ in $(seq 1 300); do
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$probe_pid" 2>/dev/null && fail "the probe did not end"
  wait "$probe_pid"
  code=$?
  probe_pid=""
  [ "$code" -eq 0 ] || fail "the probe ended with status $code"
}

case "$mode" in
lifetime)
  script=$1
  bash "$script" --scale 2 2560x1440 bash -c "$report_run; exit 7"
  code=$?
  [ "$code" -eq 7 ] || fail "the command's status 7 came back as $code"
  compositor_of_run
  read -r display ipc x_display <run.txt
  [ "${display:0:1}" = / ] && [ "${ipc:0:1}" = / ] || fail "sockets not by absolute path"
  [ "$x_display" = unset ] || fail "DISPLAY was left as $x_display"
  [ "$(sed -n 2p run.txt)" = "2560x1440 2" ] || fail "the output was $(sed -n 2p run.txt)"
  gone "$sway_pid" || fail "the compositor ($sway_pid) outlived the script"
  [ -e "$sway_folder" ] && fail "its runtime folder $sway_folder is left"
  echo "status 7 given back; compositor $sway_pid stopped, $sway_folder removed"

  # SIGTERM to the script alone, as with-x-server.sh takes it: once the command ends.
  rm -f run.txt
  bash "$script" 1920x1080 bash -c "$report_run; sleep 1" &
  runner=$!
  for _ in $(seq 1 100); do [ -s run.txt ] && [ "$(wc -l <run.txt)" -eq 2 ] && break; sleep 0.1; done
  kill -TERM "$runner"
  wait "$runner"
  code=$?
  [ "$code" -eq 143 ] || fail "SIGTERM: status $code, expected 143"
  compositor_of_run
  gone "$sway_pid" || fail "SIGTERM: the compositor ($sway_pid) outlived the script"
  [ -e "$sway_folder" ] && fail "SIGTERM: its runtime folder $sway_folder is left"
  echo "SIGTERM: status 143; compositor stopped, folder removed"

  rm -f run.txt
  bash "$script" 1920x1080 bash -c "$report_run; echo \$\$ >command.pid; exec sleep 300" &
  runner=$!
  for _ in $(seq 1 100); do [ -s command.pid ] && break; sleep 0.1; done
  compositor_of_run
  left="$(cat command.pid) $sway_pid" left_folder=$sway_folder
  kill -KILL "$runner"
  wait "$runner" 2>/dev/null
  gone "$sway_pid" || fail "SIGKILL: the compositor ($sway_pid) outlived the script"
  kill "$(cat command.pid)"
  left=""
  echo "SIGKILL: the compositor went with the script"

  bash "$script" 0x0 true 2>err.txt
  code=$?
  [ "$code" -eq 125 ] || fail "a mode the output cannot take: status $code, expected 125"
  echo "mode 0x0: status 125"
  ;;
keys)
  probe=$1 keys_helper=$2
  coproc KEYS { exec "$keys_helper" 2>keys_err.txt; }
  read -r -t 60 -u "${KEYS[0]}" line
  [ "$line" = ready ] || fail "the virtual keyboard is not there: $(cat keys_err.txt)"
  keys() {
    echo "$*" >&"${KEYS[1]}"
    read -r -t 60 -u "${KEYS[0]}" line
    [ "$line" = ok ] || fail "keys $*: no answer: $(cat keys_err.txt)"
  }
  start_probe
  probe_window "$(( (1920 - 800) / 2 )) $(( (1080 - 600) / 2 )) 800 600 0" >/dev/null
  for _ in $(seq 1 100); do keys tap Prior 1; done
  keys key alt+Return
  probe_window "0 0 1920 1080 1" >/dev/null
  keys tap F11
  probe_window "560 240 800 600 0" >/dev/null
  keys key alt+KP_Enter
  probe_window "0 0 1920 1080 1" >/dev/null
  keys down Escape
  probe_ended
  keys up Escape
  downs=$(grep -c '^key down PageUp mods none$' out.txt)
  ups=$(grep -c '^key up PageUp mods none$' out.txt)
  [ "$downs $ups" = "100 100" ] || fail "100 taps of Page Up, seen $downs presses, $ups releases"
  grep -q '^key down Return mods alt$' out.txt || fail "Enter not seen with Alt"
  grep -q '^key down Keypad Enter mods alt$' out.txt || fail "keypad Enter not seen with Alt"
  echo "100 taps of 1 ms, Alt+Enter, F11, Alt+keypad Enter and Esc all seen"
  ;;
screen)
  output=$1 scale=$2 start=$3 dpi=$4 probe=$5 picture_probe=$6
  read -r output_width output_height <<<"${output/x/ }"
  args=()
  [ "$start" = full ] && args+=(--full)
  [ "$dpi" = low ] && args+=(--low-dpi)
  start_probe "${args[@]}"
  logical() { awk -v n="$1" -v s="$scale" 'BEGIN { printf "%d", n / s }'; }
  physical() { awk -v n="$1" -v s="$scale" 'BEGIN { printf "%d", n * s + 0.5 }'; }
  if [ "$start" = window ]; then
    read -r x y w h _ <<<"$(probe_window)"
    [ "$w $h" = "800 600" ] || fail "the window is ${w}x$h, not 800x600"
    pixels="$(physical 800) $(physical 600)"
  else
    read -r x y w h _ <<<"$(probe_window "0 0 $(logical "$output_width") $(logical "$output_height") 1")"
    pixels="$output_width $output_height"
  fi
  if [ "$dpi" = high ]; then drawable=$pixels; else drawable="$w $h"; fi
  expected="drawable $drawable window $w $h full $([ "$start" = full ] && echo 1 || echo 0)"
  for _ in $(seq 1 100); do
    [ "$(grep '^drawable' out.txt | tail -n 1)" = "$expected" ] && break
    sleep 0.1
  done
  [ "$(grep '^drawable' out.txt | tail -n 1)" = "$expected" ] ||
    fail "expected SDL to give \"$expected\", saw \"$(grep '^drawable' out.txt | tail -n 1)\""
  # Judged once its picture covers the window: the probe draws no black.
  for _ in $(seq 1 100); do
    seen=$(grim -t ppm -g "$x,$y ${w}x$h" - | "$picture_probe" -)
    read -r sw sh sl st sr sb even _ <<<"$seen"
    [ "${sw:-} ${sh:-} ${sl:-} ${st:-} ${sr:-} ${sb:-}" = "$pixels 0 0 $pixels" ] && break
    sleep 0.1
  done
  [ "$sw $sh $sl $st $sr $sb" = "$pixels 0 0 $pixels" ] ||
    fail "expected ${pixels/ /x} pixels on screen covered by the probe's picture, saw $seen"
  if [ "$dpi" = high ]; then
    awk -v e="$even" 'BEGIN { exit !(e >= 0.4) }' || fail "drawn at the output's pixels, evenness $even"
  else
    awk -v e="$even" 'BEGIN { exit !(e < 0.1) }' || fail "scaled up by sway, evenness $even"
  fi
  echo "scale $scale $start, $dpi DPI: framebuffer ${drawable/ /x}, ${sw}x$sh on screen, evenness $even"
  swaymsg '[app_id="sdl_window_probe"] kill' >/dev/null
  probe_ended
  ;;
esac
echo "passed"
