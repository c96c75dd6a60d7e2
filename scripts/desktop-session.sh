# Sourced by the private compositors' scripts (with-mutter.sh, with-kwin.sh, with-weston.sh):
# a session of their own. desktop_begin NAME makes a runtime folder (mode 0700) with a HOME
# inside, and desktop_bus starts a D-Bus session bus listening there alone; desktop_start CMD...
# starts a server in that session with a clean environment, going when the script goes (the
# parent-death signal, even for a SIGKILL). desktop_end, on EXIT, stops every server it started
# by its process id, newest first, and removes the folder. desktop_give_up says why and ends
# with 125, the server's log after it.
desktop_runtime=""
desktop_pids=()
desktop_log=""

desktop_end() {
  local i
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    kill "${desktop_pids[i]}" 2>/dev/null
    wait "${desktop_pids[i]}" 2>/dev/null
  done
  desktop_pids=()
  [ -n "$desktop_runtime" ] && rm -rf "$desktop_runtime"
  desktop_runtime=""
}

desktop_give_up() {
  echo "$desktop_name: $*" >&2
  [ -n "$desktop_log" ] && [ -s "$desktop_log" ] && tail -n 40 "$desktop_log" >&2
  exit 125
}

desktop_begin() {
  desktop_name=$1
  trap desktop_end EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  desktop_runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-$1.XXXXXX") || desktop_give_up "no runtime folder"
  chmod 0700 "$desktop_runtime"
  mkdir -p "$desktop_runtime/home"
  desktop_log=$desktop_runtime/server.log
}

# desktop_start CMD...: CMD in the session, with its output in server.log; its id in $!'s place,
# desktop_pid.
desktop_start() {
  (
    cd "$desktop_runtime" || exit 1
    exec setpriv --pdeathsig TERM env -i PATH=/usr/local/bin:/usr/bin:/bin \
      HOME="$desktop_runtime/home" XDG_RUNTIME_DIR="$desktop_runtime" \
      ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
      "$@"
  ) >>"$desktop_log" 2>&1 &
  desktop_pid=$!
  desktop_pids+=("$desktop_pid")
}

# desktop_bus: a session bus of the session's own; DBUS_SESSION_BUS_ADDRESS is exported.
desktop_bus() {
  cat >"$desktop_runtime/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$desktop_runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  desktop_start dbus-daemon --nofork --config-file="$desktop_runtime/bus.conf"
  for _ in $(seq 1 100); do
    [ -S "$desktop_runtime/bus" ] && break
    kill -0 "$desktop_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -S "$desktop_runtime/bus" ] || desktop_give_up "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$desktop_runtime/bus
}

# desktop_wait_name NAME PID: until NAME is on the session bus, while PID lives.
desktop_wait_name() {
  for _ in $(seq 1 300); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# desktop_logical PIXELS SCALE: the logical size, as the compositors round it.
desktop_logical() {
  awk -v n="$1" -v s="$2" 'BEGIN { printf "%d", n / s + 0.5 }'
}
