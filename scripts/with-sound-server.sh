#!/usr/bin/env bash
# with-sound-server.sh [--server pulseaudio|pipewire] CMD [ARG...]: runs CMD against a private
# sound server, in the spirit of xvfb-run: PulseAudio (the default), or a PipeWire session with
# PulseAudio's stand-in (scripts/sound-server.sh says what each is). The server has one null sink
# ("vantrel_null", whose monitor source "vantrel_null.monitor" records what is played), lives in
# a runtime folder of its own, talks only through that folder's sockets, and is stopped by its
# process ids however CMD ends.
# CMD sees PULSE_SERVER and XDG_RUNTIME_DIR pointing at the server, VANTREL_SOUND_SERVER (its
# kind), VANTREL_SOUND_SERVER_PID (the process that plays) and VANTREL_SOUND_SERVER_PIDS (all).
# Exits with CMD's status, or 125 when the server does not start.
set -u
kind=${VANTREL_SOUND_SERVER:-pulseaudio}
if [ "${1:-}" = --server ]; then
  kind=${2:-}
  shift 2 || true
fi
if [ $# -eq 0 ]; then
  echo "usage: with-sound-server.sh [--server pulseaudio|pipewire] CMD [ARG...]" >&2
  exit 2
fi
source "$(dirname "$0")/sound-server.sh"

runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-sound.XXXXXX")
finish() {
  sound_server_stop
  rm -rf "$runtime"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

sound_server_start "$kind" "$runtime" || exit 125
export VANTREL_SOUND_SERVER=$kind
export VANTREL_SOUND_SERVER_PIDS=$(sound_server_pids)
export VANTREL_SOUND_SERVER_PID=${VANTREL_SOUND_SERVER_PIDS%% *}
"$@"
exit $?
