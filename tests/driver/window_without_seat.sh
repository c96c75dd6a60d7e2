#!/usr/bin/env bash
# A Wayland compositor without a seat (weston's headless backend, under scripts/with-weston.sh):
#   window_without_seat.sh VANTREL SHOW_DIR
# The program never takes it: with no X server it ends as with no display, with 0, having said
# once why; forced there (VANTREL_VIDEO=wayland, SDL_VIDEODRIVER=wayland) the same, never a
# fault. With an X server as well (its display in VANTREL_TEST_X_DISPLAY), the window opens on
# X11, and SIGTERM ends it with 143.
set -u
vantrel=$1
show_dir=$2
source "$(dirname "$0")/../support/show_process.sh"
unset SDL_VIDEODRIVER VANTREL_VIDEO DISPLAY
said="SDL: the Wayland compositor offers no seat (wl_seat): not used"

# Cases: the environment given, and what standard error must hold once.
cases=(
  "-|$said"
  "VANTREL_VIDEO=wayland|SDL: no wayland display: the compositor offers no seat (wl_seat)"
  "SDL_VIDEODRIVER=wayland|$said"
)
for case in "${cases[@]}"; do
  IFS='|' read -r given expected <<<"$case"
  settings=()
  [ "$given" != - ] && read -r -a settings <<<"$given"
  start_show env "${settings[@]}" "$vantrel" -w
  wait_end 30
  [ "$code" -eq 0 ] || fail "$given: exit status $code, not 0 as with no display"
  [ "$(grep -cF -- "$expected" err.txt)" = 1 ] || fail "$given: not said once: $expected"
  echo "${given/-/nothing set}: ended with 0, saying \"$expected\""
done

if [ -n "${VANTREL_TEST_X_DISPLAY:-}" ]; then
  export DISPLAY=$VANTREL_TEST_X_DISPLAY
  start_show "$vantrel" -w
  find_window
  kill -TERM "$pid"
  wait_end 30
  [ "$code" -eq 143 ] || fail "on X11: exit status $code after SIGTERM"
  [ "$(grep -cF -- "$said" err.txt)" = 1 ] || fail "on X11: not said once: $said"
  echo "with an X server too: the window on X11"
fi
echo "passed"
