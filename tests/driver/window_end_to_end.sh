#!/usr/bin/env bash
# The real program in a window under Xvfb, started with -w from a folder that holds the run
# folder's data, and ended by an Esc key press sent with xdotool.
set -u
vantrel=$1
show_dir=$2
source "$(dirname "$0")/../support/show_process.sh"

start_show "$vantrel" -w
find_window

xdotool windowfocus "$window" 2>/dev/null
xdotool keydown --window "$window" Escape
sleep 0.5
xdotool keyup --window "$window" Escape

wait_end 10
[ "$code" -eq 0 ] || fail "exit code $code"

grep -q '#Call glSetCinemascope 90' out.txt || fail "no letterbox line on standard output"
head -n 3 _vtl_.log | diff - <(printf -- '- _Vantrel_ Win32\tstarting\n- _Vantrel_ \tswitch to windowed mode\n- _Vantrel_ \trez is 800*600\n') >/dev/null \
  || fail "the log does not start with the start and window lines"
log_complete || fail "the log does not end with the cinemascope and stream lines"
echo "passed"
