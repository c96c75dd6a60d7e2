#!/usr/bin/env bash
# with-display.sh CMD [ARG...]: runs CMD against a private Xvfb server (one 1024x768 screen, 24
# bits) and stops the server by its process id however CMD ends. The server picks a free display
# number itself (-displayfd), and servers started through this script start one at a time (a
# lock file), so that two started at the same moment never take the same number, as xvfb-run
# -a's can, and as Xvfb's own lock files can when taken at the very same moment. The server does
# not reset when its last client leaves: PulseAudio's clients look at the display for a server
# address and leave at once, and a program connecting during such a reset is turned away.
# Exits with CMD's status, or 125 when the server does not start.
set -u
if [ $# -eq 0 ]; then
  echo "usage: with-display.sh CMD [ARG...]" >&2
  exit 2
fi
place=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-display.XXXXXX")
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=""
  fi
  rm -rf "$place"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

exec 4>"${TMPDIR:-/tmp}/vantrel-display.lock"
flock -w 30 4
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$place/display" 2>"$place/server.log" 4>&- &
server=$!
# The number is written once the server takes connections.
for _ in $(seq 1 200); do
  [ -s "$place/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
flock -u 4
exec 4>&-
if [ ! -s "$place/display" ]; then
  echo "with-display: Xvfb did not start:" >&2
  cat "$place/server.log" >&2
  exit 125
fi
export DISPLAY=":$(head -n 1 "$place/display")"
"$@"
exit $?
