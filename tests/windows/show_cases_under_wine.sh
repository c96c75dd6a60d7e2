#!/usr/bin/env bash
# usage: show_cases_under_wine.sh ZIP VERSION (on an X server: DISPLAY set, no window manager)
# vantrel.exe from the zip under Wine 8, case after case in one Wine prefix (making it is most of
# the time), each case in a run folder of its own:
#   questions  --version and -h answered on standard output (a redirect), exit 0, no log, no
#              window
#   rule       "w -W x<tab>w": the window, and the log's two lines for each of the two pieces
#              that ask for it (a tab is no separator); the window titled "_Vantrel_ (N FPS)" at
#              800x600; Page Up held moves the play time ahead of the clock (the status line);
#              a 1 ms tap of Esc ends the show with 0
#   path       no argument, from a folder named "My Work": the quoted path's second piece starts
#              with W and chooses the window, as the command-line rule has it
#   full       no argument: full screen covers the X screen; F11 gives the 800x600 window and
#              Alt+Enter full screen again; a tap of Esc ends with 0
#   scene      datas/scene3.3ds missing: "***ERROR*** Loading 3DS file failed." and exit 1
#   no-fbo     a renderer without framebuffer objects (Mesa told to offer OpenGL 1.1 without
#              them, through Wine's opengl32): the message saying so, exit 0, no window, the log
#              as far as the command line
#   boxes      started as from Explorer (start /unix: no standard handles), --version and the
#              renderer without framebuffer objects each show a message box titled "Vantrel",
#              and Enter on it ends the program with 0; the show itself plays there, with no
#              standard output for its status line, and a tap of Esc ends it with 0
#   scaled     the desktop at 125 %: the window 1000x750 pixels, full screen the whole screen
# Wine's own sound drivers are left out: the show plays silently on the music's clock.
# Skipped (77) where Wine is not installed.
set -u
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_begin
zip=$1 version=$2
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  wine_prefix_end
}
trap cleanup EXIT
case_name=""
fail() {
  echo "FAIL ($case_name): $*"
  wine_program_said .
  exit 1
}
mkdir -p "$folder/zip"
wine_unzip "$zip" "$folder/zip" || fail "the zip cannot be unpacked"
read -r screen_width screen_height < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')

started=$(date +%s%N)
wine_prefix_make || fail "wineboot could not make the prefix"
echo "the Wine prefix took $(((($(date +%s%N) - started) / 1000000))) ms"

# enter_case NAME [FOLDER]: a fresh run folder (FOLDER under the temporary one) holding the
# zip's files as links, the program copied, so that its path is the folder's.
enter_case() {
  case_name=$1
  local run="$folder/${2:-$1}"
  mkdir -p "$run/datas"
  cd "$run" || fail "no run folder"
  cp "$folder/zip/vantrel.exe" .
  ln -s "$folder/zip/quenvarde.ogg" .
  for file in "$folder/zip/datas/"*; do ln -s "$file" datas/; done
}

# start [VAR=VALUE...] -- [ARG...]: vantrel.exe started in the background; its id in $pid.
start() {
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  env "${vars[@]}" "$wine" ./vantrel.exe "$@" >out.txt 2>err.txt &
  pid=$!
}

# wait_end SECONDS: its exit code in $code.
wait_end() {
  wine_wait_end "$1"
  [ -n "$code" ] || fail "vantrel.exe did not end within $1 s"
}

# geometry_is WIDTH HEIGHT [SECONDS]: the window's size becomes that within SECONDS (default 5).
geometry_is() {
  local size=""
  for _ in $(seq 1 $((${3:-5} * 10))); do
    size=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p')
    [ "$size" = "$1x$2" ] && return 0
    sleep 0.1
  done
  fail "the window is ${size:-of no size}, not $1x$2"
}

# esc_tap: Esc pressed and released 1 ms apart on the focused window, as a key is tapped
# (XTest: the server's own keyboard, as Wine reads it); the show ends with 0.
esc_tap() {
  xdotool windowfocus "$window" 2>/dev/null
  xdotool keydown Escape sleep 0.001 keyup Escape
  wait_end 30
  xdotool keyup Escape 2>/dev/null
  [ "$code" -eq 0 ] || fail "a tap of Esc: exit code $code"
}

start_line=$'- _Vantrel_ Win32\tstarting\r'
window_lines=$'- _Vantrel_ \tswitch to windowed mode\r\n- _Vantrel_ \trez is 800*600\r'
# the_log_starts LINES: the log's first lines are these (CR LF line ends, as Windows writes text)
the_log_starts() {
  [ "$(head -n "$(printf '%s\n' "$1" | wc -l)" _vtl_.log 2>/dev/null)" = "$1" ]
}

# --- questions: name|arguments|pattern of a line of standard output (the help names the
# outputs that Windows has)
for entry in "version|--version|^vantrel $version"$'\r'"?$" "help|-h|^  VANTREL_SOUND_OUTPUT=wasapi.sdl.none"; do
  IFS='|' read -r name args pattern <<<"$entry"
  enter_case "$name"
  start -- $args
  wait_end 30
  [ "$code" -eq 0 ] || fail "exit code $code"
  grep -qE -- "$pattern" out.txt || fail "printed $(head -c 200 out.txt)"
  [ ! -e _vtl_.log ] || fail "wrote the log"
  [ ! -s err.txt ] || fail "wrote to standard error"
  echo "$name: answered"
done

# --- rule: two pieces ask for the window, the tab makes no third
enter_case rule
start -- w -W $'x\tw'
wine_find_window
geometry_is 800 600
the_log_starts "$start_line"$'\n'"$window_lines"$'\n'"$window_lines" ||
  fail "the log does not start with the start line and the window lines twice"
[ "$(grep -c 'switch to windowed mode' _vtl_.log)" -eq 2 ] || fail "the window lines logged not twice"
[ "$(grep -c $'\r$' _vtl_.log)" -eq "$(wc -l <_vtl_.log)" ] || fail "the log has lines without CR LF"
# Page Up held: the play time gets ahead of the time since the start (the status line comes in
# blocks through a pipe, so what is read is at most a little behind).
begun=$(date +%s)
xdotool windowfocus "$window" 2>/dev/null
xdotool keydown Prior
ahead=""
for _ in $(seq 1 400); do
  shown=$(tr '\r' '\n' <out.txt | grep -E '^pos .* time [0-9]+:[0-9]+/' | tail -n 1 |
          sed -E 's/.* time ([0-9]+):([0-9]+)\/.*/\1 \2/')
  if [ -n "$shown" ]; then
    read -r minutes seconds <<<"$shown"
    play=$((10#$minutes * 60 + 10#$seconds)) since=$(( $(date +%s) - begun + 5 ))
    [ "$play" -ge $((since + 2)) ] && { ahead="play time $play s, $since s or less since the start"; break; }
  fi
  kill -0 "$pid" 2>/dev/null || { xdotool keyup Prior; fail "the show ended with Page Up held"; }
  sleep 0.2
done
xdotool keyup Prior
[ -n "$ahead" ] || fail "Page Up held for 80 s did not move the play time forward"
esc_tap
echo "rule: window 800x600 with the window lines twice; Page Up held: $ahead; Esc tapped"

# --- path: the folder's name holds a piece that starts with W
enter_case path "My Work"
start --
wine_find_window
the_log_starts "$start_line"$'\n'"$window_lines" ||
  fail "a path with \"My Work\" in it did not choose the window"
esc_tap
echo "path: \"My Work\" chose the window"

# --- full: the X screen covered, F11 gives the window back
enter_case full
start --
wine_find_window
geometry_is "$screen_width" "$screen_height"
[ "$(head -n 1 _vtl_.log)" = "$start_line" ] && [ "$(wc -l <_vtl_.log)" -gt 1 ] &&
  ! grep -q 'windowed mode' _vtl_.log || fail "the log of a full-screen run is not as it should be"
xdotool windowfocus "$window" 2>/dev/null
xdotool key F11
geometry_is 800 600
xdotool windowfocus "$window" 2>/dev/null
xdotool key alt+Return
geometry_is "$screen_width" "$screen_height"
esc_tap
echo "full: ${screen_width}x$screen_height covered, F11 gave the 800x600 window, Alt+Enter full screen again"

# --- scene: one scene file missing
enter_case scene
rm datas/scene3.3ds
start -- -w
wait_end 60
[ "$code" -eq 1 ] || fail "exit code $code, not 1"
tr '\r' '\n' <out.txt | grep -qxF '***ERROR*** Loading 3DS file failed.' || fail "no scene error line"
echo "scene: the missing file ended with 1 and its message"

# --- no-fbo: Mesa offers OpenGL 1.1 without framebuffer objects
enter_case no-fbo
no_fbo=(MESA_GL_VERSION_OVERRIDE=1.1 MESA_EXTENSION_OVERRIDE=-GL_ARB_framebuffer_object)
start "${no_fbo[@]}" -- -w
wait_end 60
[ "$code" -eq 0 ] || fail "exit code $code, not 0"
grep -q 'OpenGL 1\.1.*has no framebuffer objects' err.txt || fail "no message about framebuffer objects"
[ ! -s out.txt ] || fail "printed on standard output: $(head -c 200 out.txt)"
the_log_starts "$start_line"$'\n'"$window_lines" && [ "$(wc -l <_vtl_.log)" -eq 3 ] ||
  fail "the log does not end after the command line"
xdotool search --name '^_Vantrel_' >/dev/null 2>&1 && fail "a window is left"
echo "no-fbo: $(head -n 1 err.txt)"

# --- boxes: name|renderer (as it is, or no-fbo)|arguments
for entry in "box-version|as-is|--version" "box-no-fbo|no-fbo|-w"; do
  IFS='|' read -r name renderer args <<<"$entry"
  enter_case "$name"
  vars=()
  [ "$renderer" = no-fbo ] && vars=("${no_fbo[@]}")
  env "${vars[@]}" "$wine" start /wait /unix ./vantrel.exe $args >out.txt 2>err.txt &
  pid=$!
  box=""
  for _ in $(seq 1 300); do
    box=$(xdotool search --name '^Vantrel$' 2>/dev/null | head -n 1)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || fail "ended without a message box"
    sleep 0.1
  done
  [ -n "$box" ] || fail "no message box titled Vantrel"
  # Enter until the box takes it: it may show before it reads keys.
  for _ in $(seq 1 60); do
    xdotool windowfocus "$box" 2>/dev/null
    xdotool key Return
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || break
  done
  wait_end 1
  [ "$code" -eq 0 ] || fail "exit code $code after the message box"
  [ ! -s out.txt ] || fail "printed $(head -c 200 out.txt) with no standard output"
  echo "$name: a message box, exit 0"
done
# --- explorer: the show with no standard handles at all
enter_case explorer
"$wine" start /wait /unix ./vantrel.exe -w >out.txt 2>err.txt &
pid=$!
wine_find_window
geometry_is 800 600
esc_tap
[ ! -s out.txt ] || fail "printed $(head -c 200 out.txt) with no standard output"
tail -n 1 _vtl_.log | grep -q 'Starting Stream' || fail "the log does not reach the start of the music"
echo "explorer: played with no standard handles, Esc tapped"

# --- scaled: the desktop at 125 % (Wine's LogPixels 120): the 800x600 window has 1000x750 of
# the screen's own pixels (per-monitor DPI aware, sizes in points); full screen covers it all.
# Last: the setting stays in the prefix.
enter_case scaled
# (On a busy machine reg.exe may fail while the last case's Wine processes are still ending.)
for try in 1 2 3 4 5; do
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f \
    >reg.txt 2>&1 && break
  [ "$try" -eq 5 ] && fail "cannot set Wine's LogPixels: $(tr '\r' ' ' <reg.txt | head -c 300)"
  sleep 1
done
start -- -w
wine_find_window
geometry_is 1000 750
xdotool windowfocus "$window" 2>/dev/null
xdotool key F11
geometry_is "$screen_width" "$screen_height"
esc_tap
echo "scaled: at 125 % the window is 1000x750 pixels, full screen ${screen_width}x$screen_height"
echo "PASS"
