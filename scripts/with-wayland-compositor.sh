#!/usr/bin/env bash
# with-wayland-compositor.sh [--scale S] WIDTHxHEIGHT CMD [ARG...]: runs CMD against a private
# headless sway with one output, HEADLESS-1, at that mode and scale (1 when not given; 1.5 and 2
# for HiDPI screens), as with-x-server.sh does for X. sway draws in software (pixman) with no
# input devices but the clients' virtual ones, no Xwayland, and a configuration of its own: no
# bar, no key bindings, no wallpaper, windows floating and without borders, so that a window
# keeps the size it asks for and its geometry is exactly its surface's.
# sway refuses to run as root: as root it runs as the system user vantrel-compositor, made here
# the first time, while CMD stays root. CMD finds the compositor by absolute paths:
# WAYLAND_DISPLAY (its socket), SWAYSOCK (for swaymsg); DISPLAY is unset. The compositor's
# runtime folder is its own and is removed afterwards; the compositor is stopped by its process
# id however CMD ends.
# Exits with CMD's status, or 125 when the compositor does not start.
set -u
scale=1
if [ "${1:-}" = --scale ]; then
  scale=$2
  shift 2
fi
mode=$1
shift
user=vantrel-compositor
runtime=""
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  [ -n "$runtime" ] && rm -rf "$runtime"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

give_up() {
  echo "with-wayland-compositor: $*" >&2
  [ -n "$runtime" ] && [ -s "$runtime/sway.log" ] && cat "$runtime/sway.log" >&2
  exit 125
}

# The compositor goes when this script does, even killed outright (SIGKILL, as a test's
# timeout may), by the parent-death signal.
launch=(setpriv --pdeathsig TERM)
if [ "$(id -u)" -eq 0 ]; then
  # Tests started side by side must not race to make the user: useradd fails when another
  # holds the password file.
  lock_dir=/run/lock
  [ -d "$lock_dir" ] || lock_dir=/tmp
  (
    flock -w 60 9 || exit 1
    id -u "$user" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        "$user"
  ) 9>"$lock_dir/vantrel-compositor-user.lock" || give_up "cannot make the user $user"
  launch+=("--reuid=$user" "--regid=$user" --clear-groups)
  # The user must reach its runtime folder: not inside a folder of root's own.
  base=${TMPDIR:-/tmp}
  setpriv "--reuid=$user" "--regid=$user" --clear-groups test -x "$base" 2>/dev/null || base=/tmp
else
  base=${TMPDIR:-/tmp}
fi
runtime=$(mktemp -d "$base/vantrel-wayland.XXXXXX") || give_up "no runtime folder"
chmod 0700 "$runtime"
[ "$(id -u)" -eq 0 ] && chown "$user:$user" "$runtime"

cat >"$runtime/config" <<'EOF'
xwayland disable
default_border none
default_floating_border none
floating_maximum_size -1 x -1
for_window [app_id=".*"] floating enable
for_window [title=".*"] floating enable
EOF

# A clean environment: nothing of the caller's display, sound or locale reaches sway.
(
  cd "$runtime" || exit 1
  exec "${launch[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$runtime" \
    XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway --config "$runtime/config"
) >"$runtime/sway.log" 2>&1 &
server_pid=$!

# Ready once it answers on its IPC socket; its Wayland socket is made before that.
ipc=""
for _ in $(seq 1 300); do
  kill -0 "$server_pid" 2>/dev/null || break
  for candidate in "$runtime"/sway-ipc.*.sock; do
    [ -S "$candidate" ] && swaymsg -s "$candidate" -t get_version >/dev/null 2>&1 &&
      ipc=$candidate
  done
  [ -n "$ipc" ] && break
  sleep 0.1
done
[ -n "$ipc" ] || give_up "sway did not start"
socket=""
for candidate in "$runtime"/wayland-*; do
  [ -S "$candidate" ] && socket=$candidate && break
done
[ -n "$socket" ] || give_up "sway made no Wayland socket"

swaymsg -s "$ipc" output HEADLESS-1 mode "$mode" scale "$scale" >/dev/null ||
  give_up "HEADLESS-1 refused mode $mode scale $scale"
seen=$(swaymsg -s "$ipc" -t get_outputs -r |
       jq -r '.[] | select(.name == "HEADLESS-1") |
              "\(.current_mode.width)x\(.current_mode.height) scale \(.scale)"')
[ "$seen" = "$mode scale $(jq -n "$scale")" ] ||
  give_up "HEADLESS-1 is at ${seen:-nothing}, not $mode scale $scale"

export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc
unset DISPLAY
"$@"
