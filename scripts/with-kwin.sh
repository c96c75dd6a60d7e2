#!/usr/bin/env bash
# with-kwin.sh [--scale S] WIDTHxHEIGHT CMD [ARG...]: runs CMD against a private KWin 5.27 on
# Wayland, headless (its virtual backend), one output of WIDTHxHEIGHT pixels at scale S (1 when
# not given; 1.5 and 2 for HiDPI screens), as with-wayland-compositor.sh does with sway. KWin has
# a session bus of its own and its own runtime folder and HOME (desktop-session.sh), and no
# lock screen, global shortcuts or activities; the permission checks of its fake input and
# screenshots are off, so that the tests can use them.
# Debian's /usr/bin/kwin_wayland carries a file capability (cap_sys_resource) that a container's
# bounding set may lack, and then it cannot be executed at all: a plain copy of the binary, made
# here in the session's folder, runs.
# CMD sees WAYLAND_DISPLAY (the socket, by absolute path), DBUS_SESSION_BUS_ADDRESS (KWin's
# bus: org.kde.KWin), VANTREL_TEST_COMPOSITOR=kwin, VANTREL_TEST_OUTPUT ("WIDTH HEIGHT SCALE LOGICAL_WIDTH
# LOGICAL_HEIGHT") and VANTREL_TEST_COMPOSITOR_LOG (KWin's
# output, where the lines its scripts print come); DISPLAY is unset. KWin and its bus are stopped
# by their process ids however CMD ends.
# Exits with CMD's status, or 125 when KWin does not start.
set -u
scale=1
if [ "${1:-}" = --scale ]; then
  scale=$2
  shift 2
fi
mode=$1
shift
source "$(dirname "$0")/desktop-session.sh"
desktop_begin kwin
read -r width height <<<"${mode/x/ }"
[ "${width:-0}" -gt 0 ] 2>/dev/null && [ "${height:-0}" -gt 0 ] 2>/dev/null ||
  desktop_give_up "not a size: $mode"
cp /usr/bin/kwin_wayland "$desktop_runtime/kwin_wayland" || desktop_give_up "no kwin_wayland"
desktop_bus
# Its size is given in logical units.
desktop_start env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="kwin_scripting.debug=true" \
  "$desktop_runtime/kwin_wayland" --virtual --width "$(desktop_logical "$width" "$scale")" \
  --height "$(desktop_logical "$height" "$scale")" --scale "$scale" --socket wayland-kwin \
  --no-lockscreen --no-global-shortcuts --no-kactivities
kwin_pid=$desktop_pid
desktop_wait_name org.kde.KWin "$kwin_pid" || desktop_give_up "KWin did not start"
[ -S "$desktop_runtime/wayland-kwin" ] || desktop_give_up "KWin made no Wayland socket"
export WAYLAND_DISPLAY=$desktop_runtime/wayland-kwin VANTREL_TEST_COMPOSITOR=kwin
export VANTREL_TEST_COMPOSITOR_LOG=$desktop_log
export VANTREL_TEST_OUTPUT="$width $height $scale $(desktop_logical "$width" "$scale") $(desktop_logical "$height" "$scale")"
unset DISPLAY
"$@"
