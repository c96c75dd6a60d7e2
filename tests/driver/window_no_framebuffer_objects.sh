#!/usr/bin/env bash
# The program on a renderer without framebuffer objects (Mesa told to offer OpenGL 1.1 without
# them, as Windows' own "GDI Generic" renderer is): the window cannot open, so start-up ends
# at once with exit code 0, nothing on standard output, a message on standard error that names
# the renderer, no window left, and a log of the start line and the command-line lines.
# Usage: window_no_framebuffer_objects.sh VANTREL  (with DISPLAY set)
set -u
vantrel=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "FAIL: $*"; exit 1; }
export MESA_GL_VERSION_OVERRIDE=1.1
export MESA_EXTENSION_OVERRIDE=-GL_ARB_framebuffer_object

for args in "" "-w"; do
  timeout 60 "$vantrel" $args >out.txt 2>err.txt
  code=$?
  [ "$code" -eq 0 ] || fail "exit code $code with '$args'"
  [ ! -s out.txt ] || fail "printed on standard output: $(head -c 200 out.txt)"
  grep -q '^SDL: the renderer .*(OpenGL 1\.1.*) has no framebuffer objects' err.txt ||
    fail "no message about framebuffer objects with '$args': $(head -c 300 err.txt)"
  expected=$'- _Vantrel_ Win32\tstarting\n'
  [ -n "$args" ] && expected+=$'- _Vantrel_ \tswitch to windowed mode\n- _Vantrel_ \trez is 800*600\n'
  [ "$(cat _vtl_.log; echo .)" = "${expected}." ] || fail "log with '$args': $(cat _vtl_.log)"
  xdotool search --name '.' >/dev/null 2>&1 && fail "a window is left with '$args'"
done
echo "passed: $(head -n 1 err.txt)"
