#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP end the real program the way Esc does: the frame completes, the
# music stops, sound and window shut down, and the process ends of the signal it was sent, as
# shells expect (status 128 + its number), leaving nothing behind. Its standard output, a file
# here and so written in blocks, is complete: a process killed mid-frame loses the block that
# was still to be written, and its output ends part-way through a line.
#   stop_signals.sh VANTREL SHOW_DIR server   inside scripts/with-sound-server.sh: SDL plays
#                                             through a sound server
#   stop_signals.sh VANTREL SHOW_DIR none     no sound server at all: the show plays silently
set -u
vantrel=$1
show_dir=$2
sound=$3
source "$(dirname "$0")/../support/show_process.sh"
# No server answers there, and none is started on demand.
if [ "$sound" = none ]; then
  export PULSE_SERVER=unix:$folder/no-server PIPEWIRE_REMOTE=$folder/no-server
fi

for signal_case in "INT 130" "TERM 143" "HUP 129"; do
  read -r name status <<<"$signal_case"
  rm -f _vtl_.log
  start_show "$vantrel" -w
  find_window
  if [ "$sound" = server ] && grep -q "playing silently" err.txt; then
    fail "SIG$name: the show did not play through the sound server"
  fi
  sent=$(date +%s%N)
  kill -s "$name" "$pid"
  wait_end 10
  ended=$(date +%s%N)
  [ "$code" -eq "$status" ] || fail "SIG$name: exit status $code, expected $status"
  log_complete || fail "SIG$name: the log does not end with the cinemascope and stream lines"
  [ "$(tail -c 1 out.txt | od -An -c | tr -d ' ')" = '\r' ] &&
    tail -c 200 out.txt | tr '\r' '\n' | tail -n 1 | grep -Eq '^pos .* cpu +[0-9.]+%   $' ||
    fail "SIG$name: standard output does not end with a whole status line"
  echo "SIG$name ($sound): exit status $code, $(( (ended - sent) / 1000000 )) ms after the signal"
done
echo "passed"
