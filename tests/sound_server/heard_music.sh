#!/usr/bin/env bash
# The real program in a window under Xvfb, playing through the sound server that
# scripts/with-sound-server.sh started (PulseAudio or PipeWire): the server's null sink is
# recorded from its monitor while the show plays a few seconds (MODE play), or while Page Up is
# held for a while in the middle (MODE page-up); then Esc ends the show and the recording is
# checked against the music, in the way of that server (VANTREL_SOUND_SERVER) when it ran dry.
# Usage: heard_music.sh MODE VANTREL SHOW_DIR CHECKER
# With VANTREL_KEEP_RECORDING=FILE the recording is kept there.
set -u
mode=$1
vantrel=$2
show_dir=$3
checker=$4
[ -n "${PULSE_SERVER:-}" ] || { echo "FAIL: no sound server (run under scripts/with-sound-server.sh)"; exit 1; }
source "$(dirname "$0")/../support/show_process.sh"
recorder=""
trap '[ -n "$recorder" ] && kill "$recorder" 2>/dev/null
      [ -n "$pid" ] && kill -9 -- "-$pid" 2>/dev/null; cd /; rm -rf "$folder"' EXIT

# PulseAudio's clients need no display, and one that comes and goes resets an X server.
# pipewire-pulse hands a recorder that asks for no latency its sound in 2-second chunks, and the
# last of them would be lost when the recorder stops; PulseAudio's recorder is left to its
# defaults, which keep the sink's own latency as the program alone sets it.
latency=()
[ "${VANTREL_SOUND_SERVER:-}" = pipewire ] && latency=(--latency-msec=50)
env -u DISPLAY parec -d vantrel_null.monitor --format=s16le --rate=44100 --channels=2 --raw \
  "${latency[@]}" >heard.raw 2>parec.txt &
recorder=$!
# The recording is there once the server lists it.
for _ in $(seq 1 50); do
  env -u DISPLAY pactl list short source-outputs 2>/dev/null | grep -q . && break
  sleep 0.1
done

start_show "$vantrel" -w
find_window
xdotool windowfocus "$window" 2>/dev/null

sleep 3
if [ "$mode" = page-up ]; then
  xdotool keydown --window "$window" Prior 2>/dev/null
  sleep 1.5
  xdotool keyup --window "$window" Prior 2>/dev/null
  sleep 1
fi
# Esc held until the program ends: on a busy machine a frame may take longer than a short press.
xdotool keydown --window "$window" Escape 2>/dev/null
wait_end 10
xdotool keyup --window "$window" Escape 2>/dev/null
[ "$code" -eq 0 ] || fail "exit code $code"
if grep -q 'playing silently' err.txt; then fail "the program did not play through the server"; fi

# Let the last of the sound reach the recording.
sleep 0.3
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
recorder=""
[ -n "${VANTREL_KEEP_RECORDING:-}" ] && cp heard.raw "$VANTREL_KEEP_RECORDING"
# Page Up reads the position heard and sets it a step further, two calls apart: a step is short
# by what is heard in between, nothing under a normal run, but a sanitizer (VANTREL_SANITIZER
# set) slows the program enough that a step comes out a few milliseconds short. There the
# recording is still checked and reported, and only a sanitizer's own report fails the test.
if ! "$checker" "$mode" quenvarde.ogg heard.raw "${VANTREL_SOUND_SERVER:-pulseaudio}"; then
  if [ "$mode" = page-up ] && [ -n "${VANTREL_SANITIZER:-}" ]; then
    echo "under $VANTREL_SANITIZER: the steps of Page Up are not held against the program"
  else
    fail "the music heard is not the music played"
  fi
fi
