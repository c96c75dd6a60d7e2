# Sourced: a private sound server with one null sink, "vantrel_null", whose monitor source
# "vantrel_null.monitor" records what is played. Two kinds, as a desktop has them:
#   pulseaudio  PulseAudio itself
#   pipewire    a PipeWire session: pipewire, wireplumber and pipewire-pulse, PulseAudio's
#               stand-in, so that PulseAudio's clients (pactl, parec, libpulse) work on both
# Everything lives in a runtime folder of the caller's (no D-Bus, no display, nothing of the
# user's home), clients reach the server only through that folder's socket, and every process
# is stopped by its id.
#   sound_server_start KIND RUNTIME   starts it; exports PULSE_SERVER, XDG_RUNTIME_DIR and the
#                                     server's variables; false with the reason on stderr
#   sound_server_stop                 stops every process it started
#   sound_server_pids                 the process ids, the one that plays first
# The graph runs at 44100 Hz, the show's rate, so that the monitor gives back every sample as it
# was played. VANTREL_NULL_SINK_OPTIONS, when set, adds arguments to PulseAudio's null sink
# (norewinds=1 for Wine's PulseAudio driver, whose rewinds of a null sink lose sound). PulseAudio
# loads the sink before it takes clients, so that a client never finds a server without a sink.

sound_server_kind=""
sound_server_runtime=""
sound_server_processes=()

sound_server_pids() {
  echo "${sound_server_processes[*]}"
}

sound_server_stop() {
  local pid
  for pid in "${sound_server_processes[@]}"; do kill "$pid" 2>/dev/null; done
  # Give them a moment to go on their own, then make sure.
  for pid in "${sound_server_processes[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  sound_server_processes=()
}

# Waits until the server answers PulseAudio's clients and lists the null sink.
sound_server_wait() {
  local pid
  for _ in $(seq 1 150); do
    if env -u DISPLAY pactl list short sinks 2>/dev/null | grep -q vantrel_null; then
      return 0
    fi
    for pid in "${sound_server_processes[@]}"; do
      kill -0 "$pid" 2>/dev/null || return 1
    done
    sleep 0.1
  done
  return 1
}

# Its sink's thread runs real-time where the system lets it, as a desktop's does through rtkit
# (and PipeWire's data thread does here): on a busy machine a sink thread that waits its turn
# plays late and makes up the time at once.
sound_server_start_pulseaudio() {
  local runtime=$1
  export PULSE_RUNTIME_PATH=$runtime/pulse
  export PULSE_STATE_PATH=$runtime/state
  HOME=$runtime/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --system=no --disallow-exit --high-priority=yes --realtime=yes --log-target=stderr \
    --log-level=error \
    -L "module-null-sink sink_name=vantrel_null rate=44100 channels=2 sink_properties=device.description=vantrel_null ${VANTREL_NULL_SINK_OPTIONS:-}" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native" \
    2>>"$runtime/server.log" &
  sound_server_processes+=($!)
}

sound_server_config_pipewire() {
  local config=$1
  mkdir -p "$config/pipewire/pipewire.conf.d" "$config/pipewire/pipewire-pulse.conf.d" \
    "$config/wireplumber/main.lua.d" "$config/wireplumber/bluetooth.lua.d"
  cat >"$config/pipewire/pipewire.conf.d/50-vantrel.conf" <<'EOF'
context.properties = {
    support.dbus = false
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = vantrel_null
            node.description = vantrel_null
            media.class = Audio/Sink
            audio.rate = 44100
            audio.channels = 2
            audio.position = [ FL FR ]
            monitor.channel-volumes = true
            object.linger = true
        }
    }
]
EOF
  cat >"$config/pipewire/pipewire-pulse.conf.d/50-vantrel.conf" <<'EOF'
context.properties = {
    support.dbus = false
}
EOF
  # Named to run after the packaged settings and before they are acted on (90-enable-all).
  cat >"$config/wireplumber/main.lua.d/51-vantrel.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
EOF
  cat >"$config/wireplumber/bluetooth.lua.d/51-vantrel.lua" <<'EOF'
bluez_monitor.enabled = false
EOF
}

sound_server_start_pipewire() {
  local runtime=$1
  export XDG_CONFIG_HOME=$runtime/config
  export PIPEWIRE_RUNTIME_DIR=$runtime
  sound_server_config_pipewire "$XDG_CONFIG_HOME"
  unset PIPEWIRE_REMOTE
  # No D-Bus session for any of them: WirePlumber and PipeWire would otherwise look for one.
  local quiet=(env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY HOME="$runtime/home")
  "${quiet[@]}" pipewire 2>>"$runtime/server.log" &
  sound_server_processes+=($!)
  for _ in $(seq 1 50); do [ -S "$runtime/pipewire-0" ] && break; sleep 0.1; done
  "${quiet[@]}" wireplumber 2>>"$runtime/server.log" &
  sound_server_processes+=($!)
  "${quiet[@]}" pipewire-pulse 2>>"$runtime/server.log" &
  sound_server_processes+=($!)
}

sound_server_start() {
  local kind=$1 runtime=$2
  case $kind in
    pulseaudio) command -v pulseaudio >/dev/null 2>&1 || {
        echo "sound-server: pulseaudio is needed (Debian package pulseaudio)" >&2; return 1; } ;;
    pipewire) command -v pipewire-pulse >/dev/null 2>&1 && command -v wireplumber >/dev/null 2>&1 || {
        echo "sound-server: pipewire, wireplumber and pipewire-pulse are needed (Debian packages pipewire pipewire-bin wireplumber pipewire-pulse)" >&2; return 1; } ;;
    *) echo "sound-server: no server of kind '$kind' (pulseaudio or pipewire)" >&2; return 1 ;;
  esac
  command -v pactl >/dev/null 2>&1 || {
    echo "sound-server: pactl is needed (Debian package pulseaudio-utils)" >&2; return 1; }
  sound_server_kind=$kind
  sound_server_runtime=$runtime
  mkdir -p "$runtime/pulse" "$runtime/state" "$runtime/home"
  chmod 700 "$runtime" "$runtime/pulse"
  export XDG_RUNTIME_DIR=$runtime
  export PULSE_SERVER=unix:$runtime/pulse/native
  # No client or server cookie from the user's home: the socket is private and anonymous.
  export PULSE_COOKIE=$runtime/state/cookie
  "sound_server_start_$kind" "$runtime"
  # PulseAudio's clients look at an X display, when there is one, for a server address; these
  # need none, and an X server whose last client leaves resets, turning away whoever connects.
  if ! sound_server_wait; then
    echo "sound-server: the $kind server did not start:" >&2
    cat "$runtime/server.log" >&2
    sound_server_stop
    return 1
  fi
  env -u DISPLAY pactl set-default-sink vantrel_null >/dev/null 2>&1
  return 0
}
