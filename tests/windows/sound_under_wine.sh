#!/usr/bin/env bash
# usage: sound_under_wine.sh CASE ZIP CHECKER (on an X server: DISPLAY set)
# The Windows show's sound, through WASAPI as Wine 8 offers it: Wine's PulseAudio driver
# (winepulse; Wine's ALSA driver is left out) playing into a private PulseAudio server with a
# null sink (scripts/sound-server.sh), whose monitor is recorded and set against the music with
# the sound-server tests' checker (CHECKER, heard_music_check). The show is unzipped into a
# folder and run there, in a Wine prefix of its own (HOME points to a temporary folder).
#   play        the music is heard on the sink from its start, whole and in order, through
#               WASAPI as VANTREL_SOUND_OUTPUT=wasapi asks
#   restarted   the server ends while the show plays and a new one starts three seconds later:
#               the play time goes on at the music's pace meanwhile, and the sound comes back,
#               at the music's current position, through WASAPI, the first output tried
#   stalled     the server stops for three seconds (SIGSTOP), then goes on: the play time goes on
#               at the music's pace meanwhile, and then the sound is back at the music's current
#               position, what the device held from before dropped
#   resampled   the default sink plays at 48 kHz, as most Windows devices mix: the show plays
#               through WASAPI all the same, at the music's pace, and the sink is fed sound
#               throughout (the rate converter makes samples of its own, so the music
#               cannot be matched sample for sample there). Wine takes a stream at a rate other
#               than its mix format's even unasked; Windows only when its converter is asked for.
#   unknown     VANTREL_SOUND_OUTPUT names no output of Windows' table: the show says which there
#               are, once, and plays silently on the music's own clock
#   no-server   there is no server at all: the show plays silently on the music's own clock,
#               and says so once
# Skipped (77) where Wine is not installed. With VANTREL_KEEP_DIR=DIR the clock log, the
# program's output and the recording are kept there.
set -u
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_begin sound
case=$1
zip=$2
checker=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/sound-server.sh"

wine_pulse_private
# The sink the show plays to, whose monitor is recorded.
sink=vantrel_null
sink_rate=44100
pid=""
recorder=""
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "${VANTREL_KEEP_DIR:-}" ] && mkdir -p "$VANTREL_KEEP_DIR" &&
    cp "$folder"/run/{clock.txt,out.txt,err.txt,heard.raw} "$VANTREL_KEEP_DIR" 2>/dev/null
  sound_server_stop
  wine_prefix_end
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  wine_program_said
  exit 1
}
mkdir -p "$folder/run" "$runtime"
cd "$folder/run" || exit 1
wine_unzip "$zip" . || fail "the zip cannot be unpacked"
touch out.txt err.txt clock.txt

if [ "$case" != no-server ]; then
  sound_server_start pulseaudio "$runtime" || { echo "FAIL: the sound server did not start"; exit 1; }
fi
if [ "$case" = resampled ]; then
  sink=vantrel_48k
  sink_rate=48000
  env -u DISPLAY pactl load-module module-null-sink sink_name=$sink rate=$sink_rate channels=2 \
    norewinds=1 >/dev/null || fail "cannot make a 48 kHz sink"
  env -u DISPLAY pactl set-default-sink $sink
fi
wine_prefix_make || fail "wineboot could not make the prefix"

# The show's last read of the play time, from its clock log: when (its monotonic seconds) and
# the play time (ms).
last_read() {
  tail -n 1 clock.txt 2>/dev/null | tr -d '\r' |
    awk '{ for (i = 1; i < NF; i++) { if ($i == "read") t = $(i + 1); if ($i == "time") v = $(i + 1) } }
         END { print t, v }'
}
# wait_said TEXT SECONDS: waits until the program has said TEXT on standard error.
wait_said() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -qF "$1" err.txt && return 0
    sleep 0.1
  done
  fail "the program did not say \"$1\" within $2 s"
}
# Records the sink's monitor from now on; the play time as the recording begins in
# $recording_from. PulseAudio's clients need no display.
record() {
  env -u DISPLAY parec -d $sink.monitor --format=s16le --rate=$sink_rate --channels=2 --raw \
    >heard.raw 2>parec.txt &
  recorder=$!
  for _ in $(seq 1 50); do
    env -u DISPLAY pactl list short source-outputs 2>/dev/null | grep -q . && break
    sleep 0.1
  done
  recording_from=$(last_read | awk '{ print $2 }')
}
stop_recording() {
  # Let the last of the sound reach the recording.
  sleep 0.3
  kill "$recorder" 2>/dev/null
  wait "$recorder" 2>/dev/null
  recorder=""
}
# The play time went on at the music's pace from (began, before) to (ended, after): by three
# quarters of the wall clock at least, and never stood still for half a second.
check_pace() {
  local wall held
  wall=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%d", (b - a) * 1000 }')
  echo "the play time went from $before to $after ms in $wall ms"
  [ $((after - before)) -ge $((wall * 3 / 4)) ] ||
    fail "the play time went on by $((after - before)) ms in $wall ms"
  held=$(tr -d '\r' <clock.txt | awk -v from="$before" -v to="$after" '
           { for (i = 1; i < NF; i++) { if ($i == "read") t = $(i + 1); if ($i == "time") v = $(i + 1) } }
           v != last { last = v; since = t } v == last && v >= from && v < to && t - since > most { most = t - since }
           END { printf "%.3f", most }')
  echo "play time held at most $held s"
  awk -v held="$held" 'BEGIN { exit !(held < 0.5) }' || fail "the play time stood still for $held s"
}

[ "$case" = play ] && record
output=()
[ "$case" = play ] && output=(VANTREL_SOUND_OUTPUT=wasapi)
[ "$case" = unknown ] && output=(VANTREL_SOUND_OUTPUT=pulse)
env "${output[@]}" VANTREL_CLOCK_LOG=clock.txt "$wine" ./vantrel.exe -w >out.txt 2>err.txt &
pid=$!
wine_find_window
sleep 2
if [ "$case" != no-server ] && [ "$case" != unknown ] && grep -q 'playing silently' err.txt; then
  fail "the show did not play through the sound server"
fi

read -r began before < <(last_read)
case $case in
  play)
    sleep 3
    ;;
  restarted)
    sound_server_stop
    wait_said "has gone: playing on silently" 5
    sleep 3
    read -r ended after < <(last_read)
    rm -rf "$runtime"
    mkdir -p "$runtime"
    sound_server_start pulseaudio "$runtime" || fail "the sound server did not start again"
    record
    wait_said "sound back through wasapi" 5
    sleep 3
    stop_recording
    ;;
  resampled)
    record
    sleep 3
    read -r ended after < <(last_read)
    stop_recording
    ;;
  stalled)
    # PulseAudio's null sink itself plays on fine afterwards (the Linux output, stopped so, is
    # heard without a gap); through Wine's driver it then runs dry every 0.2 s or so (for 3 s after
    # this 3 s stop, in Wine's trace, WINEDEBUG=+timestamp,+pulse), with Wine's buffer still
    # full of ours: the stream time that libpulse gives Wine has counted the stop as played and
    # then stands still (it never goes back) until the sound catches up with it, so Wine's
    # timer, which keeps to that time, writes a period a tick at its own pace, a little slower
    # than the sink plays. The checker tells such gaps from faults of ours.
    kill -STOP $(sound_server_pids)
    wait_said "takes no sound: playing on silently" 5
    sleep 3
    kill -CONT $(sound_server_pids)
    read -r ended after < <(last_read)
    record
    wait_said "takes sound again" 5
    sleep 3
    stop_recording
    ;;
  no-server | unknown)
    sleep 3
    read -r ended after < <(last_read)
    ;;
  *) fail "no case '$case' (play, restarted, stalled, resampled, unknown, no-server)" ;;
esac

# Esc held until the show ends: on a busy machine a frame may take longer than a short press.
xdotool keydown --window "$window" Escape 2>/dev/null
wine_wait_end 20
xdotool keyup --window "$window" Escape 2>/dev/null
[ -n "$code" ] || fail "Esc did not end the show within 20 s"
[ "$code" -eq 0 ] || fail "the show ended with exit code $code"
grep -F 'FSOUND' err.txt | tr -d '\r' | sed 's/^/the show said: /'

case $case in
  play)
    stop_recording
    "$checker" play quenvarde.ogg heard.raw pulseaudio || fail "the music heard is not the music played"
    ;;
  restarted | stalled)
    check_pace
    # The play time read last may be a frame old as the recording begins.
    frame_most=$(tr -d '\r' <clock.txt | awk '{ for (i = 1; i < NF; i++) if ($i == "read") t = $(i + 1) }
                      last && t - last > most { most = t - last } { last = t }
                      END { printf "%d", most * 1000 }')
    "$checker" resumed quenvarde.ogg heard.raw "$recording_from" $((1000 + frame_most)) pulseaudio ||
      fail "the sound heard afterwards is not the music where the show stands"
    ;;
  resampled)
    check_pace
    grep -qE 'playing silently|has gone' err.txt && fail "the show did not play through WASAPI all along"
    # From the first sound on, the recording holds sound: at least three stretches of 10 ms in
    # four (a machine too busy to feed the sink in time leaves some silent, as it slows the play
    # time), and a sink not fed leaves all of them.
    od -An -v -t d2 -w4 heard.raw | awk -v rate=$sink_rate '
      { frames++; if ($1 != 0 || $2 != 0) { if (!first) first = frames; loud[int(frames * 100 / rate)] = 1 } }
      END {
        if (!first) { print "no sound on the sink"; exit 1 }
        last = int(frames * 100 / rate) - 1; quiet = 0
        for (i = int(first * 100 / rate); i < last; i++) if (!loud[i]) quiet++
        all = last - int(first * 100 / rate)
        printf "the sink: %.0f ms recorded, sound from %.0f ms on, %d of %d stretches of 10 ms silent\n",
          frames * 1000 / rate, first * 1000 / rate, quiet, all
        exit all < 100 || quiet * 4 > all }' || fail "the 48 kHz sink was not fed sound all along"
    ;;
  unknown)
    check_pace
    [ "$(grep -c 'FSOUND' err.txt)" -eq 1 ] || fail "the show did not say once what it plays through"
    grep -qF 'FSOUND: VANTREL_SOUND_OUTPUT=pulse is none of wasapi, sdl, none: playing silently' err.txt ||
      fail "the show did not name the outputs it has"
    ;;
  no-server)
    check_pace
    said=$(grep -c 'FSOUND: no sound output (.*): playing silently' err.txt)
    [ "$said" -eq 1 ] || fail "the show said $said times that it plays silently, not once"
    [ "$(grep -c 'FSOUND' err.txt)" -eq 1 ] || fail "the show said more of its sound than that"
    ;;
esac
echo "PASS"
