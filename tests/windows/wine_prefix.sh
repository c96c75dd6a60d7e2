# Sourced by the Windows tests: Wine 8 (wine64, which Debian keeps out of PATH) in a prefix of
# its own, in a temporary folder that HOME points to, so that nothing of the user's is touched.
#   wine_prefix_begin [sound]  skips the test (77) where Wine is not installed; makes $folder and
#                              the prefix's place in it. Wine's own sound drivers are left out,
#                              or with "sound" only its ALSA one, so that WASAPI plays through
#                              its PulseAudio driver
#   wine_prefix_make           makes the prefix (wineboot); 1 when it cannot
#   wine_pulse_private         points libpulse (Wine's driver, pactl, parec) at a private
#                              PulseAudio in $runtime ($folder/sound), for
#                              scripts/sound-server.sh to start there, with its null sink as
#                              Wine's driver needs it
#   wine_prefix_end            ends every process of this prefix's Wine server, and the server:
#                              nothing else's; then removes $folder
#   wine_unzip ZIP DIR         the zip's files, which lie in one folder named after the zip (as
#                              vantrel-1.0.0-win64), unpacked into DIR; 1, saying why, when the
#                              zip holds anything beside that folder
#   wine_program_said [DIR]    for a test's failure: what the program run in DIR ($folder/run
#                              by default) wrote, the end of its standard output (its status
#                              lines) and of its standard error, and its log where there is one
#   wine_find_window           waits for the program $pid's window, titled "_Vantrel_ (N FPS)";
#                              its id in $window (the caller's `fail` when it does not come)
#   wine_wait_end SECONDS      waits that long at most for the program $pid to end: then its
#                              exit code is in $code and $pid is cleared; $code is empty when it
#                              has not ended
wine=/usr/lib/wine/wine64

wine_prefix_begin() {
  [ -x "$wine" ] || { echo "SKIP: no $wine (scripts/windows/build-deps.sh installs Wine)"; exit 77; }
  folder=$(mktemp -d)
  export HOME=$folder/home WINEPREFIX=$folder/home/prefix WINEDEBUG=-all
  if [ "${1:-}" = sound ]; then
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;winealsa.drv=d"
  else
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;winealsa.drv,winepulse.drv=d"
  fi
  mkdir -p "$HOME"
}

wine_prefix_make() {
  "$wine" wineboot -i >/dev/null 2>&1
}

wine_pulse_private() {
  runtime=$folder/sound
  mkdir -p "$runtime"
  # Wine's driver rewinds what it wrote, and a null sink that rewinds loses sound.
  export VANTREL_NULL_SINK_OPTIONS=norewinds=1
  # Never a server of anyone else's, and never one that libpulse would start by itself.
  export PULSE_SERVER=unix:$runtime/pulse/native XDG_RUNTIME_DIR=$runtime
  export PULSE_CLIENTCONFIG=$folder/client.conf
  echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
}

wine_prefix_end() {
  [ -d "$WINEPREFIX" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  cd /
  rm -rf "$folder"
}

wine_wait_end() {
  code=""
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      code=$?
      pid=""
      return 0
    fi
    sleep 0.1
  done
}

wine_unzip() {
  local zip=$1 dir=$2 top unpacked
  top=$(basename "$zip" .zip)
  unpacked=$(mktemp -d)
  mkdir -p "$dir"
  if ! unzip -q "$zip" -d "$unpacked"; then
    echo "cannot unzip $zip"
  elif [ "$(ls -A "$unpacked")" != "$top" ]; then
    echo "$zip holds $(ls -A "$unpacked" | tr '\n' ' ')beside or instead of the one folder $top"
  elif cp -a "$unpacked/$top/." "$dir/"; then
    rm -rf "$unpacked"
    return 0
  fi
  rm -rf "$unpacked"
  return 1
}

wine_program_said() {
  local dir=${1:-$folder/run}
  echo "--- stdout:"; tr '\r' '\n' <"$dir/out.txt" 2>/dev/null | tail -n 3
  echo "--- stderr:"; tail -n 20 "$dir/err.txt" 2>/dev/null
  if [ -f "$dir/_vtl_.log" ]; then echo "--- log:"; cat "$dir/_vtl_.log"; fi
}

wine_find_window() {
  window=""
  for _ in $(seq 1 600); do
    window=$(xdotool search --name '^_Vantrel_ \([0-9.]+ FPS\)$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the show ended before its window showed"
    sleep 0.1
  done
  fail "no window titled _Vantrel_ (N FPS) appeared"
}
