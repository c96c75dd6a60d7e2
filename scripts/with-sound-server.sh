#!/usr/bin/env bash
# with-sound-server.sh CMD [ARG...]: runs CMD against a private PulseAudio server, in the spirit
# of xvfb-run. The server has one null sink ("vantrel_null", whose monitor source
# "vantrel_null.monitor" records what is played), lives in a runtime folder of its own, talks only
# through that folder's socket, and is stopped by its process id however CMD ends.
# CMD sees PULSE_SERVER (and XDG_RUNTIME_DIR) pointing at the server, and VANTREL_SOUND_SERVER_PID.
# Exits with CMD's status, or 125 when the server does not start.
set -u
if [ $# -eq 0 ]; then
  echo "usage: with-sound-server.sh CMD [ARG...]" >&2
  exit 2
fi
if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v pactl >/dev/null 2>&1; then
  echo "with-sound-server: pulseaudio and pactl are needed (Debian packages pulseaudio, pulseaudio-utils)" >&2
  exit 125
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-pulse.XXXXXX")
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    # Give it a moment to go on its own, then make sure.
    for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
  fi
  rm -rf "$runtime"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$runtime/pulse" "$runtime/state" "$runtime/home"
chmod 700 "$runtime" "$runtime/pulse"
export XDG_RUNTIME_DIR=$runtime
export PULSE_RUNTIME_PATH=$runtime/pulse
export PULSE_STATE_PATH=$runtime/state
export PULSE_SERVER=unix:$runtime/pulse/native
# No client or server cookie from the user's home: the socket is private and anonymous.
export PULSE_COOKIE=$runtime/state/cookie

HOME=$runtime/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --system=no --disallow-exit --high-priority=no --realtime=no --log-target=stderr \
  --log-level=error \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native" \
  -L "module-null-sink sink_name=vantrel_null rate=44100 channels=2 sink_properties=device.description=vantrel_null" \
  2>"$runtime/server.log" &
server_pid=$!

# PulseAudio's clients look at an X display, when there is one, for a server address; these need
# none, and an X server whose last client leaves resets, turning away whoever connects meanwhile.
ready=0
for _ in $(seq 1 100); do
  if env -u DISPLAY pactl info >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "with-sound-server: the PulseAudio server did not start:" >&2
  cat "$runtime/server.log" >&2
  exit 125
fi
env -u DISPLAY pactl set-default-sink vantrel_null >/dev/null 2>&1

export VANTREL_SOUND_SERVER_PID=$server_pid
"$@"
status=$?
exit "$status"
