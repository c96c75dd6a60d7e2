#!/usr/bin/env bash
# The real program outlives trouble with its sound server, in a window under Xvfb:
#   restarted  the server ends while the show plays, and a new one starts three seconds later
#   stalled    the server stops for three seconds (SIGSTOP), then goes on
#   suspended  the sink takes nothing for three seconds (PulseAudio: pactl suspend-sink)
#   moved      another sink becomes the default output
# Through it all the play time goes on at the music's pace (never standing still for half a
# second while frames are drawn), and afterwards the sound is back, at the music's current
# position: the sink's monitor, recorded then, holds the music played straight through from
# about where the show's play time stood as the recording began.
# Usage: outlives_server.sh CASE SERVER OUTPUT VANTREL SHOW_DIR CHECKER
#   SERVER  pulseaudio or pipewire (scripts/sound-server.sh starts it, and starts it again)
#   OUTPUT  own: the program's own choice; sdl: SDL's driver for that server (SDL_AUDIODRIVER)
# With VANTREL_KEEP_DIR=DIR the clock log, the program's output and the recording are kept there.
# Under a sanitizer (VANTREL_SANITIZER set) the program runs many times slower: the same faults
# are played through, but neither the pace of the play time nor the place of the sound is held
# against it.
set -u
fault=$1
server=$2
output=$3
vantrel=$4
show_dir=$5
checker=$6
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/sound-server.sh"
source "$here/../support/show_process.sh"
runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-sound.XXXXXX")
recorder=""
trap '[ -n "$recorder" ] && kill "$recorder" 2>/dev/null
      [ -n "$pid" ] && kill -9 -- "-$pid" 2>/dev/null
      [ -n "${VANTREL_KEEP_DIR:-}" ] && mkdir -p "$VANTREL_KEEP_DIR" &&
        cp clock.txt out.txt err.txt heard.raw "$VANTREL_KEEP_DIR" 2>/dev/null
      sound_server_stop; rm -rf "$runtime"; cd /; rm -rf "$folder"' EXIT

sound_server_start "$server" "$runtime" || { echo "FAIL: the $server server did not start"; exit 1; }
if [ "$output" = sdl ]; then
  export SDL_AUDIODRIVER=$([ "$server" = pulseaudio ] && echo pulseaudio || echo pipewire)
fi
export VANTREL_CLOCK_LOG=$folder/clock.txt

# The show's last read of the play time: when (monotonic seconds) and the play time (ms).
last_read() {
  tail -n 1 clock.txt 2>/dev/null |
    awk '{ for (i = 1; i < NF; i++) { if ($i == "read") t = $(i + 1); if ($i == "time") v = $(i + 1) } }
         END { print t, v }'
}
play_time() {
  last_read | awk '{ print $2 }'
}
# wait_said TEXT SECONDS: waits until the program has said TEXT on standard error.
wait_said() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -qF "$1" err.txt && return 0
    sleep 0.1
  done
  fail "the program did not say \"$1\" within $2 s"
}

start_show "$vantrel" -w
find_window
xdotool windowfocus "$window" 2>/dev/null
sleep 2
grep -q 'playing silently' err.txt && fail "the program did not play through the $server server"

# Records the sink from now on; the play time as the recording begins in $recording_from: the
# show's read of it in the next frame but one, since the read before may precede the sound's
# return. (PipeWire's null sink, going on after a stall, plays in a burst what it missed, and
# the play time follows what is heard: it moves ahead by that much within a frame.)
# The recording begins as its first sound arrives (a piece, 200 or 50 ms, after it was played),
# not as the recorder starts: on a busy machine the recorder takes a while to connect, and a sink
# that played nothing before (a server just started, another sink) sleeps up to two seconds
# before it plays, and what it would have played meanwhile is never recorded. The pieces are
# short so that the recorder loses little when it is stopped: by default both servers hand a
# recorder its sound in 2-second pieces, and the last would be lost.
record() {
  local latency=(--latency-msec=200) lines
  [ "$server" = pipewire ] && latency=(--latency-msec=50)
  env -u DISPLAY parec -d "$sink.monitor" --format=s16le --rate=44100 --channels=2 --raw \
    "${latency[@]}" >heard.raw 2>parec.txt &
  recorder=$!
  for _ in $(seq 1 100); do
    [ -s heard.raw ] && break
    sleep 0.05
  done
  lines=$(wc -l <clock.txt)
  for _ in $(seq 1 200); do
    [ "$(wc -l <clock.txt)" -gt $((lines + 1)) ] && break
    sleep 0.01
  done
  recording_from=$(play_time)
}

sink=vantrel_null
read -r began before < <(last_read)
case $fault in
  restarted)
    sound_server_stop
    wait_said "has gone: playing on silently" 5
    sleep 3
    read -r ended after < <(last_read)
    rm -rf "$runtime"
    mkdir -p "$runtime"
    sound_server_start "$server" "$runtime" || fail "the $server server did not start again"
    # A sink that something records from is awake, as a desktop's is: PulseAudio's null sink
    # sleeps up to two seconds before it first plays.
    record
    wait_said "sound back through" 5
    ;;
  stalled)
    kill -STOP $(sound_server_pids)
    sleep 3
    kill -CONT $(sound_server_pids)
    ;;
  suspended)
    env -u DISPLAY pactl suspend-sink vantrel_null 1 || fail "cannot suspend the sink"
    sleep 3
    env -u DISPLAY pactl suspend-sink vantrel_null 0
    ;;
  moved)
    env -u DISPLAY pactl load-module module-null-sink sink_name=vantrel_other rate=44100 \
      channels=2 >/dev/null || fail "cannot make another sink"
    sink=vantrel_other
    env -u DISPLAY pactl set-default-sink vantrel_other
    sleep 1
    ;;
esac
[ "$fault" = restarted ] || read -r ended after < <(last_read)
echo "$fault ($server, $output output): the play time went from $before to $after ms meanwhile"

# The sound as it is now, for a few seconds.
[ -n "$recorder" ] || record
sleep 3
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
recorder=""

# Esc held until the program ends: on a busy machine a frame may take longer than a short press.
xdotool keydown --window "$window" Escape 2>/dev/null
wait_end 10
xdotool keyup --window "$window" Escape 2>/dev/null
[ "$code" -eq 0 ] || fail "exit code $code"

if [ -n "${VANTREL_SANITIZER:-}" ]; then
  echo "under $VANTREL_SANITIZER: the pace and the place of the sound are not checked"
  echo "passed"
  exit 0
fi
# Never held while the output was away: the longest stretch over which frames kept showing one
# play time, from the fault until it was over. (As the sound comes back the picture may wait for
# it: PulseAudio's null sink takes up to two seconds to play the first sound after it starts.)
held=$(awk -v from="$before" -v to="$after" '
         { for (i = 1; i < NF; i++) { if ($i == "read") t = $(i + 1); if ($i == "time") v = $(i + 1) } }
         v != last { last = v; since = t } v == last && v >= from && v < to && t - since > most { most = t - since }
         END { printf "%.3f", most }' clock.txt)
echo "play time held at most $held s"
awk -v held="$held" 'BEGIN { exit !(held < 0.5) }' || fail "the play time stood still for $held s"
# At the music's pace, between the show's own reads of it (frames may be slow).
wall=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%d", (b - a) * 1000 }')
[ $((after - before)) -ge $((wall * 3 / 4)) ] ||
  fail "the play time went on by $((after - before)) ms in $wall ms"
# The play time read last may be a frame old as the recording begins.
frame_most=$(awk '{ for (i = 1; i < NF; i++) if ($i == "read") t = $(i + 1) }
                  last && t - last > most { most = t - last } { last = t }
                  END { printf "%d", most * 1000 }' clock.txt)

"$checker" resumed quenvarde.ogg heard.raw "$recording_from" $((1000 + frame_most)) "$server" ||
  fail "the sound heard afterwards is not the music where the show stands"
echo "passed"
