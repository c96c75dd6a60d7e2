#!/usr/bin/env bash
# with-weston.sh [--backend headless|x11] WIDTHxHEIGHT CMD [ARG...]: runs CMD against a private
# weston 10 on Wayland with one output of WIDTHxHEIGHT, drawn in software (pixman). Its headless
# backend (the default) has no seat: no keyboard, no pointer, which some clients cannot live
# with; its X11 backend, in the X server of DISPLAY, has one. weston has its own runtime folder
# and HOME (desktop-session.sh).
# CMD sees WAYLAND_DISPLAY (the socket, by absolute path) and VANTREL_TEST_COMPOSITOR=weston;
# with the headless backend DISPLAY is unset, with the X11 one it stays. weston is stopped by its
# process id however CMD ends.
# Exits with CMD's status, or 125 when weston does not start.
set -u
backend=headless
if [ "${1:-}" = --backend ]; then
  backend=$2
  shift 2
fi
mode=$1
shift
source "$(dirname "$0")/desktop-session.sh"
desktop_begin weston
read -r width height <<<"${mode/x/ }"
[ "${width:-0}" -gt 0 ] 2>/dev/null && [ "${height:-0}" -gt 0 ] 2>/dev/null ||
  desktop_give_up "not a size: $mode"
case $backend in
headless) desktop_start weston --backend=headless-backend.so --use-pixman --width="$width" \
            --height="$height" --socket=wayland-weston --idle-time=0 ;;
x11) [ -n "${DISPLAY:-}" ] || desktop_give_up "the X11 backend needs DISPLAY"
     desktop_start env DISPLAY="$DISPLAY" weston --backend=x11-backend.so --use-pixman \
       --width="$width" --height="$height" --socket=wayland-weston --idle-time=0 ;;
*) desktop_give_up "no such backend: $backend" ;;
esac
for _ in $(seq 1 300); do
  [ -S "$desktop_runtime/wayland-weston" ] && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.05
done
[ -S "$desktop_runtime/wayland-weston" ] || desktop_give_up "weston made no Wayland socket"
export WAYLAND_DISPLAY=$desktop_runtime/wayland-weston VANTREL_TEST_COMPOSITOR=weston
[ "$backend" = headless ] && unset DISPLAY
"$@"
