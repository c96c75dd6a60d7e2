#!/usr/bin/env bash
# with-x-server.sh WIDTHxHEIGHT CMD [ARG...]: runs CMD against a private Xvfb screen of that
# size, as xvfb-run -a does, except that the server picks a free display number itself
# (-displayfd), so that tests run side by side never race for one. The server listens only on
# its local socket, and is stopped by its process id however CMD ends.
# Exits with CMD's status, or 125 when the server does not start.
set -u
screen=$1
shift
runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-x.XXXXXX")
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$runtime"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -ac -noreset \
  3>"$runtime/display" 2>"$runtime/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$runtime/display" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$runtime/display" ]; then
  echo "with-x-server: Xvfb did not start:" >&2
  cat "$runtime/server.log" >&2
  exit 125
fi
export DISPLAY=:$(head -n 1 "$runtime/display")
unset WAYLAND_DISPLAY
"$@"
