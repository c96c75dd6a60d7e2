# Sourced by the window tests under scripts/with-wayland-compositor.sh, after show_process.sh:
# the window as sway shows it (swaymsg and jq), the screen's pixels (grim, screen_picture_probe)
# and keys from one virtual keyboard (wayland_keys). Set picture_probe before sourcing.
# Sizes come in two kinds: the window's geometry in the compositor's logical units, as its
# tree gives it, and the screen's pixels, as grim takes them (at scale 2, twice as many).

# The keyboard helper, once started, goes when the test ends, before what show_process.sh
# clears away.
keys_pid=""
eval "show_exit=$(trap -p EXIT | sed -E "s/^trap -- (.*) EXIT$/\1/")"
trap '[ -n "$keys_pid" ] && kill "$keys_pid" 2>/dev/null; '"$show_exit" EXIT

# The output's pixels, scale and logical size: "WIDTH HEIGHT SCALE LOGICAL_W LOGICAL_H".
read -r output_width output_height output_scale output_logical_width output_logical_height \
  <<<"$(swaymsg -t get_outputs -r | jq -r '.[] | select(.name == "HEADLESS-1") |
        "\(.current_mode.width) \(.current_mode.height) \(.scale) \(.rect.width) \(.rect.height)"')"
[ -n "$output_logical_height" ] || { echo "FAIL: no output HEADLESS-1"; exit 1; }

# start_keys HELPER: the virtual keyboard, made before the program starts.
start_keys() {
  coproc KEYS { exec "$1" 2>keys_err.txt; }
  keys_pid=$KEYS_PID
  local line=""
  read -r -t 60 -u "${KEYS[0]}" line
  [ "$line" = ready ] || fail "the virtual keyboard is not there: $(cat keys_err.txt)"
}

# keys COMMAND: one command to the keyboard (see wayland_keys.cpp), once it is done.
keys() {
  local line=""
  echo "$*" >&"${KEYS[1]}" || fail "the virtual keyboard has gone: $(cat keys_err.txt)"
  read -r -t 60 -u "${KEYS[0]}" line
  [ "$line" = ok ] || fail "keys $*: no answer: $(cat keys_err.txt)"
}

# window_state: the show's window, titled with its frame rate once it has run a second, as
# "CON_ID X Y WIDTH HEIGHT FULL APP_ID" (FULL 1 when full screen), or nothing.
window_state() {
  swaymsg -t get_tree -r 2>/dev/null |
    jq -r 'first(.. | objects | select(.type? == "con" or .type? == "floating_con") |
           select((.name // "") | startswith("_Vantrel_ ("))) |
           "\(.id) \(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.fullscreen_mode) \(.app_id)"'
}

# find_window: waits for the show's window; its container's id in $window, and fails unless
# it carries the show's app id.
find_window() {
  local state=""
  for _ in $(seq 1 600); do
    state=$(window_state)
    [ -n "$state" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed"
    sleep 0.1
  done
  [ -n "$state" ] || fail "no window titled _Vantrel_ (...) appeared"
  read -r window _ _ _ _ _ app_id <<<"$state"
  [ "$app_id" = vantrel ] || fail "the window's app id is $app_id, not vantrel"
}

# wait_window WIDTH HEIGHT FULL: waits until the window has that logical size and full-screen
# state; its place in $window_x $window_y.
wait_window() {
  local state="" x y w h full
  for _ in $(seq 1 300); do
    state=$(window_state)
    read -r _ x y w h full _ <<<"$state"
    if [ "${w:-} ${h:-} ${full:-}" = "$1 $2 $3" ]; then
      window_x=$x window_y=$y
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the show ended"
    sleep 0.1
  done
  fail "expected the window at $1x$2 with full screen $3, saw ${state:-no window}"
}

# screen_picture X Y WIDTH HEIGHT: grim's shot of that logical box, as screen_picture_probe
# reads it: "WIDTH HEIGHT LEFT TOP RIGHT BOTTOM EVENNESS DETAIL" in the screen's pixels.
screen_picture() {
  grim -t ppm -g "$1,$2 $3x$4" - 2>/dev/null | "$picture_probe" - 2>/dev/null
}

# check_picture WIDTH HEIGHT: waits (half a minute at most) until the window at
# $window_x,$window_y shows WIDTH x HEIGHT pixels of the screen with the fitted picture's band
# where it belongs, shown pixel for pixel rather than scaled up by the compositor, in a frame
# with detail enough to tell: EVENNESS at least 0.4 (see screen_picture_probe.cpp; the show's
# frames on screen give 0.62 to 0.99, a picture that sway scaled up 0.00).
check_picture() {
  local width=$1 height=$2 seen="" l t r b sw sh sl st sr sb even detail
  local logical_width logical_height
  read -r l t r b <<<"$(expected_box "$width" "$height")"
  read -r _ _ _ logical_width logical_height _ <<<"$(window_state)"
  for _ in $(seq 1 300); do
    seen=$(screen_picture "$window_x" "$window_y" "$logical_width" "$logical_height")
    read -r sw sh sl st sr sb even detail <<<"$seen"
    if [ "${sw:-} ${sh:-}" = "$width $height" ] && [ "${st:-none}" != none ] &&
       [ "$sl" = "$l" ] && [ "$sr" = "$r" ] &&
       [ $((st - t)) -ge -2 ] && [ $((st - t)) -le 2 ] &&
       [ $((sb - b)) -ge -2 ] && [ $((sb - b)) -le 2 ] &&
       awk -v e="$even" -v d="$detail" 'BEGIN { exit !(e >= 0.4 && d >= 1) }'; then
      echo "${width}x${height} pixels: picture box $sl $st $sr $sb, evenness $even (detail $detail)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the show ended"
    sleep 0.1
  done
  fail "expected ${width}x${height} pixels, the band at $l $t $r $b, evenness 0.4 or more;" \
       "saw ${seen:-nothing} (W H L T R B EVENNESS DETAIL)"
}

# physical LOGICAL: that many logical units in the screen's pixels, rounded as sway rounds.
physical() {
  awk -v n="$1" -v s="$output_scale" 'BEGIN { printf "%d\n", n * s + 0.5 }'
}
