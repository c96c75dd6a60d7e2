#!/usr/bin/env bash
# The program with no display at all: the window cannot open, so start-up ends at once with
# exit code 0, prints nothing on standard output and one line on standard error that says why,
# and leaves a log of the start line and the command-line lines.
set -u
vantrel=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "FAIL: $*"; exit 1; }

for args in "" "-w"; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$vantrel" $args >out.txt 2>err.txt
  code=$?
  [ "$code" -eq 0 ] || fail "exit code $code with '$args'"
  [ ! -s out.txt ] || fail "printed on standard output: $(head -c 200 out.txt)"
  said="SDL: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); vantrel-capture renders the show without one"
  [ "$(cat err.txt)" = "$said" ] || fail "standard error with '$args': $(head -c 400 err.txt)"
  expected=$'- _Vantrel_ Win32\tstarting\n'
  [ -n "$args" ] && expected+=$'- _Vantrel_ \tswitch to windowed mode\n- _Vantrel_ \trez is 800*600\n'
  [ "$(cat _vtl_.log; echo .)" = "${expected}." ] || fail "log with '$args': $(cat _vtl_.log)"
done
echo "passed"
