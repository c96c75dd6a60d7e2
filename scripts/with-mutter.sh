#!/usr/bin/env bash
# with-mutter.sh [--scale S] WIDTHxHEIGHT CMD [ARG...]: runs CMD against a private mutter 43 on
# Wayland, headless, with one virtual monitor of WIDTHxHEIGHT pixels at scale S (1 when not
# given; 2, and 1.5, for which mutter's fractional scaling is switched on first), as
# with-wayland-compositor.sh does with sway. mutter has a session bus of its own, its own
# runtime folder and HOME (desktop-session.sh), its settings in a key file there, and PipeWire
# with WirePlumber in that folder for its screen casts; no X11.
# CMD sees WAYLAND_DISPLAY (the socket, by absolute path), DBUS_SESSION_BUS_ADDRESS (mutter's
# bus: org.gnome.Mutter.RemoteDesktop, ScreenCast, DisplayConfig), VANTREL_TEST_CAST_REMOTE
# (the socket of mutter's PipeWire, apart from any sound server's),
# VANTREL_TEST_COMPOSITOR=mutter and VANTREL_TEST_OUTPUT ("WIDTH HEIGHT SCALE LOGICAL_WIDTH
# LOGICAL_HEIGHT"); DISPLAY is unset. mutter, PipeWire and the bus are stopped by
# their process ids however CMD ends.
# Exits with CMD's status, or 125 when mutter does not start or refuses the scale.
set -u
scale=1
if [ "${1:-}" = --scale ]; then
  scale=$2
  shift 2
fi
mode=$1
shift
source "$(dirname "$0")/desktop-session.sh"
desktop_begin mutter
read -r width height <<<"${mode/x/ }"
[ "${width:-0}" -gt 0 ] 2>/dev/null && [ "${height:-0}" -gt 0 ] 2>/dev/null ||
  desktop_give_up "not a size: $mode"
desktop_bus
settings=(GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$desktop_runtime/home/.config")
# Fractional scales are an experimental feature of mutter 43.
if [ "$scale" != 1 ] && [ "$scale" != 2 ]; then
  env "${settings[@]}" gsettings set org.gnome.mutter experimental-features \
    "['scale-monitor-framebuffer']" || desktop_give_up "cannot set mutter's settings"
fi
# PipeWire for the screen casts, and WirePlumber, which links a cast to whoever takes it; neither
# looks for devices.
config=$desktop_runtime/home/.config
mkdir -p "$config/wireplumber/main.lua.d" "$config/wireplumber/bluetooth.lua.d"
cat >"$config/wireplumber/main.lua.d/51-vantrel.lua" <<'CONF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
CONF
echo "bluez_monitor.enabled = false" >"$config/wireplumber/bluetooth.lua.d/51-vantrel.lua"
desktop_start pipewire
for _ in $(seq 1 100); do [ -S "$desktop_runtime/pipewire-0" ] && break; sleep 0.05; done
[ -S "$desktop_runtime/pipewire-0" ] || desktop_give_up "PipeWire did not start"
desktop_start wireplumber
desktop_start env "${settings[@]}" mutter --headless --wayland --no-x11 \
  --virtual-monitor "$mode" --wayland-display=wayland-mutter
mutter_pid=$desktop_pid
desktop_wait_name org.gnome.Mutter.DisplayConfig "$mutter_pid" || desktop_give_up "mutter did not start"
[ -S "$desktop_runtime/wayland-mutter" ] || desktop_give_up "mutter made no Wayland socket"

display_config() {
  gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method "org.gnome.Mutter.DisplayConfig.$1" \
    "${@:2}"
}
if [ "$scale" != 1 ]; then
  state=$(display_config GetCurrentState) || desktop_give_up "no monitors' state"
  serial=$(sed -E 's/^\(uint32 ([0-9]+),.*/\1/' <<<"$state")
  connector=$(grep -oE "\(\('[^']+'" <<<"$state" | head -n 1 | tr -d "('")
  mode_id=$(grep -oE "'${width}x${height}@[0-9.]+'" <<<"$state" | head -n 1)
  [ -n "$connector" ] && [ -n "$mode_id" ] || desktop_give_up "no monitor at $mode: $state"
  display_config ApplyMonitorsConfig "$serial" 1 \
    "[(0, 0, $scale, uint32 0, true, [('$connector', $mode_id, @a{sv} {})])]" "@a{sv} {}" \
    >/dev/null || desktop_give_up "mutter refused scale $scale on $mode"
fi
export WAYLAND_DISPLAY=$desktop_runtime/wayland-mutter VANTREL_TEST_COMPOSITOR=mutter
export VANTREL_TEST_CAST_REMOTE=$desktop_runtime/pipewire-0
export VANTREL_TEST_OUTPUT="$width $height $scale $(desktop_logical "$width" "$scale") $(desktop_logical "$height" "$scale")"
unset DISPLAY
"$@"
