#!/usr/bin/env bash
# Which desktop the window opens on, when both an X server and a Wayland compositor answer:
#   window_video_choice.sh VANTREL SHOW_DIR
# run inside scripts/with-x-server.sh, then scripts/with-wayland-compositor.sh (which unsets
# DISPLAY: the X server's is handed over in VANTREL_TEST_X_DISPLAY). By default Wayland;
# VANTREL_VIDEO chooses; a value it does not know is said once and the default taken; SDL's own
# SDL_VIDEODRIVER, when set, wins over VANTREL_VIDEO. Each case ends with SIGTERM (143).
set -u
vantrel=$1
show_dir=$2
source "$(dirname "$0")/../support/show_process.sh"
export DISPLAY=$VANTREL_TEST_X_DISPLAY
unset SDL_VIDEODRIVER VANTREL_VIDEO

# on_wayland, on_x11: whether the compositor, or the X server, shows the show's window.
on_wayland() {
  swaymsg -t get_tree -r 2>/dev/null |
    jq -e 'any(.. | objects; (.name // "") | startswith("_Vantrel_ ("))' >/dev/null
}
on_x11() { xdotool search --name '^_Vantrel_ \(' >/dev/null 2>&1; }

# Cases: the environment given, where the window must be, and what standard error must say.
cases=(
  "-|wayland|"
  "VANTREL_VIDEO=x11|x11|"
  "VANTREL_VIDEO=wayland|wayland|"
  "VANTREL_VIDEO=mir|wayland|VANTREL_VIDEO=mir is not one of wayland, x11: ignored"
  "SDL_VIDEODRIVER=x11 VANTREL_VIDEO=wayland|x11|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r given expected said <<<"$case"
  settings=()
  [ "$given" != - ] && read -r -a settings <<<"$given"
  start_show env "${settings[@]}" "$vantrel" -w
  where=""
  for _ in $(seq 1 600); do
    on_wayland && where=wayland && break
    on_x11 && where=x11 && break
    kill -0 "$pid" 2>/dev/null || fail "$given: the program ended before its window showed"
    sleep 0.1
  done
  [ "$where" = "$expected" ] || fail "$given: the window is on ${where:-neither}, not $expected"
  if [ "$expected" = wayland ]; then on_x11; else on_wayland; fi &&
    fail "$given: a window on both"
  kill -TERM "$pid"
  wait_end 30
  [ "$code" -eq 143 ] || fail "$given: exit status $code after SIGTERM"
  if [ -n "$said" ]; then
    [ "$(grep -cF -- "$said" err.txt)" = 1 ] || fail "$given: not said once: $said"
  elif grep -q VANTREL_VIDEO err.txt; then
    fail "$given: $(grep VANTREL_VIDEO err.txt)"
  fi
  echo "${given/-/nothing set}: the window on $where"
done
echo "passed"
