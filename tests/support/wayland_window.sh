# Sourced by the window tests under scripts/with-wayland-compositor.sh, after show_process.sh:
# the window as sway shows it (swaymsg and jq), the screen's pixels (grim, screen_picture_probe)
# and keys from one virtual keyboard (wayland_keys). Set picture_probe before sourcing.
# Sizes come in two kinds: the window's geometry in the compositor's logical units, as its
# tree gives it, and the screen's pixels, as grim takes them (at scale 2, twice as many).
# Under scripts/with-kwin.sh (VANTREL_TEST_COMPOSITOR=kwin) the same come from KWin: the window
# from a KWin script run on its bus, the screen from its screenshot call, the keys through its
# fake input, a close request and a resize by script. Under scripts/with-mutter.sh, which offers
# neither a window list nor a screenshot but through its screen casts, the window is what the
# show asked of mutter and was told by it, from libwayland's trace of the program
# (WAYLAND_DEBUG=client, in err.txt): its app id, its configured size and full-screen state, and
# the buffers it committed, in the screen's pixels; keys through a RemoteDesktop session's
# virtual keyboard (mutter_keys), and Alt+F4 for the close request.
compositor=${VANTREL_TEST_COMPOSITOR:-sway}

# The keyboard helper, once started, goes when the test ends, before what show_process.sh
# clears away.
keys_pid=""
eval "show_exit=$(trap -p EXIT | sed -E "s/^trap -- (.*) EXIT$/\1/")"
trap '[ -n "$keys_pid" ] && kill "$keys_pid" 2>/dev/null; '"$show_exit" EXIT

# The output's pixels, scale and logical size: "WIDTH HEIGHT SCALE LOGICAL_W LOGICAL_H".
if [ "$compositor" = sway ]; then
  read -r output_width output_height output_scale output_logical_width output_logical_height \
    <<<"$(swaymsg -t get_outputs -r | jq -r '.[] | select(.name == "HEADLESS-1") |
          "\(.current_mode.width) \(.current_mode.height) \(.scale) \(.rect.width) \(.rect.height)"')"
else
  read -r output_width output_height output_scale output_logical_width output_logical_height \
    <<<"${VANTREL_TEST_OUTPUT:-}"
fi
[ -n "$output_logical_height" ] || { echo "FAIL: no output HEADLESS-1"; exit 1; }
[ "$compositor" = mutter ] && export WAYLAND_DEBUG=client

# start_keys HELPER: the virtual keyboard, made before the program starts.
start_keys() {
  local helper=$1
  # mutter's keys come through a RemoteDesktop session of its own (mutter_keys, beside it).
  [ "$compositor" = mutter ] && helper=$(dirname "$1")/mutter_keys
  coproc KEYS { exec "$helper" 2>keys_err.txt; }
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
  case "$compositor" in
  kwin) kwin_window_state; return ;;
  mutter) mutter_window_state; return ;;
  esac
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
  if [ "$compositor" = kwin ]; then
    kwin_screen "$@" | "$picture_probe" - 2>/dev/null
    return
  fi
  grim -t ppm -g "$1,$2 $3x$4" - 2>/dev/null | "$picture_probe" - 2>/dev/null
}

# close_window, resize_window WIDTH HEIGHT: the compositor's close request, and a resize as a
# user's, to the show's window.
close_window() {
  case "$compositor" in
  sway) swaymsg "[con_id=$window] kill" >/dev/null ;;
  kwin) kwin_on_window "w.closeWindow();" ;;
  mutter) keys key alt+F4 ;;
  esac
}
resize_window() {
  case "$compositor" in
  sway) swaymsg "[con_id=$window] resize set $1 $2" >/dev/null ;;
  kwin) kwin_on_window "w.frameGeometry = {x: w.frameGeometry.x, y: w.frameGeometry.y, width: $1, height: $2};" ;;
  *) return 1 ;;
  esac
}

# ---- KWin: a script on its bus, its screenshots --------------------------------------------------

# kwin_script JS: runs JS as a KWin script; what it prints with the word TAG first is given, TAG
# taken away, once it has run.
kwin_script() {
  local tag=vantrel$RANDOM$RANDOM id line=""
  printf '%s\n' "$1" | sed "s/TAG/$tag/g" >"$folder/$tag.js"
  id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
       --method org.kde.kwin.Scripting.loadScript "$folder/$tag.js" "$tag" | grep -oE '[0-9]+' | head -n 1)
  [ -n "$id" ] || return 1
  gdbus call --session --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
  for _ in $(seq 1 100); do
    line=$(grep -a "js: $tag" "$VANTREL_TEST_COMPOSITOR_LOG" | tail -n 1)
    [ -n "$line" ] && break
    sleep 0.02
  done
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "$tag" >/dev/null
  rm -f "$folder/$tag.js"
  line=${line#*js: $tag}
  [ "$line" = " none" ] && line=""
  echo "${line# }"
}

# The show's window, in a script: w, the first window titled with the frame rate.
kwin_find='var w = null; var all = workspace.clientList();
for (var i = 0; i < all.length; i++) if (all[i].caption.indexOf("_Vantrel_ (") == 0) { w = all[i]; break; }'

kwin_window_state() {
  kwin_script "$kwin_find
if (w) { var g = w.frameGeometry;
  print(\"TAG \" + w.internalId + \" \" + g.x + \" \" + g.y + \" \" + g.width + \" \" + g.height + \" \" + (w.fullScreen ? 1 : 0) + \" \" + w.resourceClass); }
else print(\"TAG none\");" 2>/dev/null
}

kwin_on_window() {
  kwin_script "$kwin_find
if (w) { $1 } print(\"TAG done\");" >/dev/null
}

# kwin_screen X Y WIDTH HEIGHT: that logical box of the screen, in its pixels, as PPM
# (kwin_screenshot, beside the keys' helper).
kwin_screen() {
  "$(dirname "$keys_helper")/kwin_screenshot" "$@" 2>/dev/null
}

# ---- mutter: the program's own trace, a RemoteDesktop session -------------------------------------

# The show's buffers as the trace of its requests has them, newest last: "WIDTH HEIGHT LOGICAL_W
# LOGICAL_H FULL APP_ID" for each buffer attached to its window's own surface (decorations,
# libdecor's, have surfaces of their own), its logical size from the surface's viewport or buffer
# scale.
mutter_trace() {
  [ -s err.txt ] || return 0
  awk '
    / -> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ { match($0, /wl_surface@[0-9]+/); main = substr($0, RSTART, RLENGTH) }
    / -> wp_viewporter@[0-9]+\.get_viewport\(/ { match($0, /wp_viewport@[0-9]+/); vp = substr($0, RSTART, RLENGTH)
                                                   match($0, /wl_surface@[0-9]+\)/); vp_of[vp] = substr($0, RSTART, RLENGTH - 1) }
    / -> wp_viewport@[0-9]+\.set_destination\(/ { match($0, /wp_viewport@[0-9]+/); vp = substr($0, RSTART, RLENGTH)
                                                    match($0, /\(-?[0-9]+, -?[0-9]+\)/)
                                                    split(substr($0, RSTART + 1, RLENGTH - 2), d, ", ")
                                                    dw[vp_of[vp]] = d[1] + 0; dh[vp_of[vp]] = d[2] + 0 }
    / -> xdg_toplevel@[0-9]+\.set_app_id\(/ { split($0, a, "\""); app = a[2] }
    / -> xdg_toplevel@[0-9]+\.set_fullscreen\(/ { full = 1 }
    / -> xdg_toplevel@[0-9]+\.unset_fullscreen\(/ { full = 0 }
    / -> wl_shm_pool@[0-9]+\.create_buffer\(/ { match($0, /wl_buffer@[0-9]+/); id = substr($0, RSTART, RLENGTH)
                                                  split($0, f, ", "); bw[id] = f[3] + 0; bh[id] = f[4] + 0 }
    / -> wl_surface@[0-9]+\.set_buffer_scale\(/ { match($0, /wl_surface@[0-9]+/); surface = substr($0, RSTART, RLENGTH)
                                                    match($0, /\([0-9]+\)/); scale[surface] = substr($0, RSTART + 1, RLENGTH - 2) + 0 }
    / -> wl_surface@[0-9]+\.attach\(wl_buffer@/ { match($0, /wl_surface@[0-9]+/)
      if (substr($0, RSTART, RLENGTH) != main) next
      match($0, /wl_buffer@[0-9]+/); id = substr($0, RSTART, RLENGTH)
      if (!(id in bw)) next
      k = scale[main] > 0 ? scale[main] : 1
      lw = dw[main] > 0 ? dw[main] : int(bw[id] / k); lh = dh[main] > 0 ? dh[main] : int(bh[id] / k)
      printf "%d %d %d %d %d %s\n", bw[id], bh[id], lw, lh, full + 0, app }' err.txt
}

# mutter_window_state: "- 0 0 LOGICAL_W LOGICAL_H FULL APP_ID" from the newest buffer, once the
# window is titled with its frame rate.
mutter_window_state() {
  grep -aq 'set_title("_Vantrel_ (' err.txt 2>/dev/null || return 0
  mutter_trace | tail -n 1 | awk '{ printf "- 0 0 %d %d %d %s\n", $3, $4, $5, $6 }'
}

# mutter_buffer: the size of the show's newest buffer, in pixels: "WIDTH HEIGHT".
mutter_buffer() {
  mutter_trace | tail -n 1 | awk '{ print $1, $2 }'
}

# check_picture WIDTH HEIGHT: waits (half a minute at most) until the window at
# $window_x,$window_y shows WIDTH x HEIGHT pixels of the screen with the fitted picture's band
# where it belongs, shown pixel for pixel rather than scaled up by the compositor, in a frame
# with detail enough to tell: EVENNESS at least 0.4 (see screen_picture_probe.cpp; the show's
# frames on screen give 0.62 to 0.99, a picture that sway scaled up 0.00).
check_picture() {
  local width=$1 height=$2 seen="" l t r b sw sh sl st sr sb even detail
  local logical_width logical_height
  if [ "$compositor" = mutter ]; then
    for _ in $(seq 1 300); do
      seen=$(mutter_buffer)
      [ "$seen" = "$width $height" ] && { echo "${width}x${height} pixels in the show's buffers"; return 0; }
      kill -0 "$pid" 2>/dev/null || fail "the show ended"
      sleep 0.1
    done
    fail "expected the show's buffers at ${width}x${height} pixels, saw ${seen:-none}"
  fi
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
