#!/usr/bin/env bash
# The real program in a window under Xvfb, started with -w from a folder that holds the run
# folder's data, and ended by an Esc key press sent with xdotool.
set -u
vantrel=$1
show_dir=$2
folder=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "FAIL: $*"; echo "--- stdout:"; tr '\r' '\n' <out.txt | tail -n 5; echo "--- stderr:"; tail -n 20 err.txt; echo "--- log:"; cat _vtl_.log; exit 1; }

for item in datas quenvarde.ogg; do
  [ -e "$show_dir/$item" ] && ln -s "$show_dir/$item" "$item"
done

"$vantrel" -w >out.txt 2>err.txt &
pid=$!

# The window is there once its title shows the frame rate (after about a second).
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --name '^_Vantrel_ \(' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled _Vantrel_ (...) appeared"

xdotool windowfocus "$window" 2>/dev/null
xdotool keydown --window "$window" Escape
sleep 0.5
xdotool keyup --window "$window" Escape

code=""
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; pid=""; break; fi
  sleep 0.1
done
[ -n "$code" ] || fail "the program did not end after Esc"
[ "$code" -eq 0 ] || fail "exit code $code"

grep -q '#Call glSetCinemascope 90' out.txt || fail "no letterbox line on standard output"
head -n 3 _vtl_.log | diff - <(printf -- '- _Vantrel_ Win32\tstarting\n- _Vantrel_ \tswitch to windowed mode\n- _Vantrel_ \trez is 800*600\n') >/dev/null \
  || fail "the log does not start with the start and window lines"
tail -n 2 _vtl_.log | diff - <(printf -- '- _Vantrel_ Setting cinemascope\n- _Vantrel_ Starting Stream\n') >/dev/null \
  || fail "the log does not end with the cinemascope and stream lines"
echo "passed"
