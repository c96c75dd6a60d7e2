#!/usr/bin/env bash
# The real program in a window under Xvfb, playing through the sound server that
# scripts/with-sound-server.sh started: the server's null sink is recorded from its monitor while
# the show plays a few seconds (MODE play), or while Page Up is held for a while in the middle
# (MODE page-up); then Esc ends the show and the recording is checked against the music.
# Usage: heard_music.sh MODE VANTREL SHOW_DIR CHECKER
# With VANTREL_KEEP_RECORDING=FILE the recording is kept there.
set -u
mode=$1
vantrel=$2
show_dir=$3
checker=$4
folder=$(mktemp -d)
pid=""
recorder=""
stop() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null
  rm -rf "$folder"
}
trap stop EXIT
cd "$folder"
fail() {
  echo "FAIL: $*"
  echo "--- stderr:"; tail -n 20 err.txt
  echo "--- stdout:"; tr '\r' '\n' <out.txt | grep -v '^pos ' | tail -n 10
  echo "--- log:"; cat _vtl_.log 2>/dev/null
  exit 1
}

[ -n "${PULSE_SERVER:-}" ] || { echo "FAIL: no sound server (run under scripts/with-sound-server.sh)"; exit 1; }
for item in datas quenvarde.ogg; do
  [ -e "$show_dir/$item" ] && ln -s "$show_dir/$item" "$item"
done

# (Without the display: PulseAudio's clients need none, and one that comes and goes resets it.)
env -u DISPLAY parec -d vantrel_null.monitor --format=s16le --rate=44100 --channels=2 --raw \
  >heard.raw 2>parec.txt &
recorder=$!
# The recording is there once the server lists it.
for _ in $(seq 1 50); do
  env -u DISPLAY pactl list short source-outputs 2>/dev/null | grep -q . && break
  sleep 0.1
done

"$vantrel" -w >out.txt 2>err.txt &
pid=$!

# The window is there once its title shows the frame rate (after about a second).
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --name '^_Vantrel_ \(' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    fail "the program ended (exit code $?) before its window showed"
  fi
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled _Vantrel_ (...) appeared"
xdotool windowfocus "$window" 2>/dev/null

sleep 3
if [ "$mode" = page-up ]; then
  xdotool keydown --window "$window" Prior 2>/dev/null
  sleep 1.5
  xdotool keyup --window "$window" Prior 2>/dev/null
  sleep 1
fi
xdotool keydown --window "$window" Escape 2>/dev/null
sleep 0.3
xdotool keyup --window "$window" Escape 2>/dev/null

code=""
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; pid=""; break; fi
  sleep 0.1
done
[ -n "$code" ] || fail "the program did not end after Esc"
[ "$code" -eq 0 ] || fail "exit code $code"
if grep -q 'playing silently' err.txt; then fail "the program did not play through the server"; fi

# Let the last of the sound reach the recording.
sleep 0.3
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
recorder=""
[ -n "${VANTREL_KEEP_RECORDING:-}" ] && cp heard.raw "$VANTREL_KEEP_RECORDING"
"$checker" "$mode" quenvarde.ogg heard.raw || fail "the music heard is not the music played"
