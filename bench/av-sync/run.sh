#!/usr/bin/env bash
# Picture against sound, end to end: the show in a window on a private Xvfb
# (scripts/with-x-server.sh) or a private headless sway (scripts/with-wayland-compositor.sh), or
# on both at once, taking turns, playing through a private sound server, PulseAudio or a PipeWire
# session (scripts/with-sound-server.sh --server), measured by av_sync_probe at the cuts to part
# two (10 s), three (29 s) and four (52 s): each run plays the show for about 56 s. On each server,
# first the calibration source, whose sync is known, gives the rig's own error; then the program
# before the change and after it take turns, run after run, so that both meet the same load.
# Usage: bench/av-sync/run.sh [BUILD] [--server pulseaudio|pipewire|both] [--runs N]
#                             [--calibrations N] [--before REV|PROGRAM|none] [--after PROGRAM|none]
#                             [--display x11|wayland|both] [--windows ZIP] [--stalls MS]
#                             [--keep DIR]
#   BUILD           the build folder (default build): its show/ and the probe
#   --server        the sound server to measure on (default both, one after the other)
#   --runs          show runs of each program on each server (default 3)
#   --calibrations  runs of the calibration source on each server (default 3; each about 16 s)
#   --before        the program to compare with: a git revision built into BUILD/av-sync-before/
#                   (default a8af840, the last revision before the sound layer owned its stream),
#                   a vantrel program, or none; with --runs 0 --calibrations 0 it is only built.
#                   Measured on X11 and under mutter, not on sway: the default has no Wayland
#                   window.
#   --after         the program measured (default BUILD/show/vantrel), or none
#   --display       where the window shows (default x11): on Wayland the probe copies its patch
#                   from every frame of sway's output (1024x768 at scale 1, 60 Hz), each at the
#                   moment the output showed it; with both, each calibration and each run on X11
#                   is followed by the same on Wayland. mutter: under a private mutter
#                   (scripts/with-mutter.sh, one 1024x768 monitor at scale 1), the patch taken
#                   from every frame of its screen cast, each at the moment mutter gives; the
#                   windows without decorations, so that the probe finds them on the background,
#                   and the frame rate, which it cannot read from a title there, from the
#                   program's clock log
#   --windows       also the Windows build, the zip that make windows writes, under Wine (wine64)
#                   on the same X server, taking turns with the others run after run. Unzipped
#                   into a folder of the session and run there with -w in a Wine prefix made once
#                   per session in a temporary HOME (tests/windows/wine_prefix.sh), its window
#                   found by its title as the Linux one's is. On PulseAudio only (Wine's sound
#                   driver is winepulse; the default server becomes pulseaudio), whose null sink is
#                   then loaded with norewinds=1, as Wine's driver needs, for every program of the
#                   session alike; on X11 only. Every 5 s of each run what PulseAudio holds of the
#                   program's stream (buffer and sink latency, pactl) is noted, and printed with
#                   how much longer than the music's own time the sound took to be heard from cut
#                   to cut and the picture to change, and what the program said of its sound:
#                   WASAPI's position under Wine is Wine's own play head, which loses time when
#                   Wine's stream runs dry
#   --stalls        a busy machine made to order: each program measured is stopped (SIGSTOP) for
#                   MS ms at 13, 16, 19, 22 and 25 s after it started and at 33 to 48 s every 3 s,
#                   away from the cuts (the music starts 1 to 2 s after the program), the
#                   calibration source never; each run then also prints what --windows prints
#                   from cut to cut. The sound server runs dry at each stall: the sound is heard
#                   later by what it missed, and the picture should be later by just as much
#   --keep          keeps, for each run of a program, in DIR (made when missing) the probe's
#                   output (SERVER-DISPLAY-LABEL-RUN.probe.txt), every patch reading and sink
#                   timing it took (.dump, av_sync_probe --dump) and the program's clock log, a
#                   line a frame (.clock, VANTREL_CLOCK_LOG): whose clock a far-off cut was
# Prints picture minus sound for every event (positive: the picture is late) with the frame rate
# the show's title gave last before it, each run's frame rate (the median of what its title gave),
# and per server, display and program the mean and the extremes against the aim: every event
# within half a frame + 5 ms at that frame rate, the mean within 5 ms, every event measured; and
# the range of the runs' frame rates. The calibration source should be within 2 ms on X11. On
# Wayland its change reaches the screen with the output's next frame, up to a frame period (16.7
# ms) later, and the source says when the compositor drew it (its frame callback): the probe's
# figure less that is the rig's own error there, and should be within 2 ms.
# With both displays, each event's mean on Wayland beside X11's, and Wayland's mean distance from
# the sound as a ratio of X11's. With --windows, each event's mean under Wine beside Linux's (the
# program after), the mean distance from the sound and the mean frame rate under Wine as ratios of
# Linux's, and the mean of what PulseAudio held of each program's stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
events=10000,29000,52000

if [ "${1:-}" = --session ]; then
  # Inside the private display and sound servers: SERVER DISPLAYS PROBE CALIBRATE SHOW_DIR RUNS
  # CALIBRATIONS BEFORE AFTER RESULTS [WINDOWS_ZIP]. Appends "RESULT server display label run
  # event offset fps ...", "FPS server display label run median lowest highest", from the
  # calibration source "SHOWN server display calibration run event shown_minus_sound" lines and,
  # with a Windows zip, "HELD server display label run buffer_ms sink_ms" lines to RESULTS. The
  # X display, when there is one, is in AV_SYNC_X_DISPLAY or DISPLAY.
  shift
  server=$1 displays=$2 probe=$3 calibrate=$4 show_dir=$5 runs=$6 calibrations=$7 before=$8
  after=$9 results=${10} windows=${11:-none} stall_ms=${12:-0} keep_dir=${13:-}
  x_display=${AV_SYNC_X_DISPLAY:-${DISPLAY:-}}
  work=$(mktemp -d)
  pid=""
  staller=""
  wine_folder=""
  finish() {
    set +e
    [ -n "$staller" ] && kill "$staller" 2>/dev/null
    [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
    if [ -n "$wine_folder" ]; then
      # Every process of our own prefix's Wine server, and the server: nothing else's.
      export HOME=$wine_home WINEPREFIX=$wine_prefix
      folder=$wine_folder
      wine_prefix_end
    fi
    rm -rf "$work"
  }
  trap finish EXIT
  ln -s "$show_dir/datas" "$work/datas"
  ln -s "$show_dir/quenvarde.ogg" "$work/quenvarde.ogg"
  cd "$work"

  if [ "$windows" != none ]; then
    # The Windows build unzipped into a folder of its own, run there by a small script that
    # becomes Wine (its process id is the program's) with the prefix's settings: the Linux
    # programs and the probe keep the session's own HOME and settings.
    source "$root/tests/windows/wine_prefix.sh"
    user_home=$HOME
    wine_prefix_begin sound
    wine_folder=$folder wine_home=$HOME wine_prefix=$WINEPREFIX
    mkdir -p "$work/windows"
    wine_unzip "$windows" "$work/windows" >&2 || exit 1
    echo "autospawn = no" >"$wine_folder/client.conf"
    echo "making a Wine prefix ..."
    wine_prefix_make || { echo "run.sh: wineboot could not make the prefix" >&2; exit 1; }
    {
      echo '#!/bin/sh'
      printf 'cd %q || exit 1\n' "$work/windows"
      printf 'HOME=%q WINEPREFIX=%q WINEDEBUG=%q WINEDLLOVERRIDES=%q PULSE_CLIENTCONFIG=%q exec %q ./vantrel.exe "$@"\n' \
        "$HOME" "$WINEPREFIX" "$WINEDEBUG" "$WINEDLLOVERRIDES" "$wine_folder/client.conf" "$wine"
    } >"$work/vantrel-windows"
    chmod +x "$work/vantrel-windows"
    export HOME=$user_home
    unset WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
    windows=$work/vantrel-windows
  fi

  # on DISPLAY: in $seeing, the command that runs a program seeing that display system only (env,
  # which becomes the program: its process id is the program's, to be stopped by it).
  on() {
    if [ "$1" = x11 ]; then
      seeing=(env -u WAYLAND_DISPLAY DISPLAY="$x_display" VANTREL_VIDEO=x11)
    elif [ "$1" = mutter ]; then
      seeing=(env -u DISPLAY VANTREL_VIDEO=wayland SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0)
    else
      seeing=(env -u DISPLAY VANTREL_VIDEO=wayland)
    fi
  }
  # The calibration source knows X11 and Wayland.
  source_display() { [ "$1" = x11 ] && echo x11 || echo wayland; }
  # with_clock_rate CLOCK_LOG: probe.txt's events and run given the frame rate from the clock
  # log (frames are reads more than 2 ms apart): the second before each event's sound, and the
  # median, least and most of the run's whole seconds.
  with_clock_rate() {
    awk -v clock_log="$1" '
      BEGIN { while ((getline line < clock_log) > 0) { split(line, f, " ")
                if (f[1] == "read" && (n == 0 || f[2] - start[n] > 0.002)) start[++n] = f[2] } }
      function rate(to,   k, c) { c = 0; for (k = 1; k <= n; k++) if (start[k] > to - 1 && start[k] <= to) c++; return c }
      $1 == "RESULT" { $9 = sprintf("%.1f", rate($7)) }
      $1 == "FPS" { next }
      { print }
      END { if (n < 2) exit
            m = 0; for (t = start[1] + 1; t <= start[n]; t += 1) r[++m] = rate(t)
            if (m == 0) exit
            for (i = 2; i <= m; i++) for (k = i; k > 1 && r[k - 1] > r[k]; k--) { x = r[k]; r[k] = r[k - 1]; r[k - 1] = x }
            printf "FPS after %.1f %.1f %.1f\n", r[int((m + 1) / 2)], r[1], r[m] }' probe.txt >probe-rated.txt
    mv probe-rated.txt probe.txt
  }
  # keep DISPLAY LABEL RUN: the probe's lines to the terminal, its results to RESULTS.
  keep() {
    grep -v '^RESULT\|^FPS' probe.txt | sed "s/^$2:/$1 $2 $3:/"
    awk -v key="$server $1 $2 $3" '
      $1 == "RESULT" || $1 == "FPS" { $2 = key; print }' probe.txt >>"$results"
  }
  for round in $(seq 1 "$calibrations"); do
    for display in $displays; do
      on "$display"
      "${seeing[@]}" "$probe" --server "$server" --display "$display" --music quenvarde.ogg \
        --seconds 15 --events "$events" --window "_Vantrel_ calibration" --label calibration \
        >probe.txt 2>&1 &
      probe_pid=$!
      "${seeing[@]}" "$calibrate" --server "$server" --display "$(source_display "$display")" --music quenvarde.ogg \
        --events "$events" >calibrate.txt 2>&1 || true
      wait "$probe_pid" || true
      keep "$display" calibration "$round"
      awk -v key="$server $display calibration $round" '
        $1 == "SHOWN" { $1 = "SHOWN " key; print }' calibrate.txt >>"$results"
    done
  done

  show() {  # show DISPLAY LABEL PROGRAM RUN
    on "$1"
    kept=()
    clock_log=()
    if [ -n "$keep_dir" ]; then
      kept_name=$keep_dir/$server-$1-$2-$4
      kept=(--dump "$kept_name.dump")
      clock_log=(VANTREL_CLOCK_LOG="$kept_name.clock")
    elif [ "$1" = mutter ]; then
      clock_log=(VANTREL_CLOCK_LOG="$work/clock.txt")
    fi
    "${seeing[@]}" "$probe" --server "$server" --display "$1" --music quenvarde.ogg --seconds 55 \
      --events "$events" --label "$2" "${kept[@]}" >probe.txt 2>&1 &
    probe_pid=$!
    "${seeing[@]}" "${clock_log[@]}" "$3" -w >/dev/null 2>show-err.txt &
    pid=$!
    if [ "$stall_ms" -gt 0 ]; then
      # Each stall at its time after the start, however long the ones before took.
      (
        started=$(date +%s%N)
        for at in 13 16 19 22 25 33 36 39 42 45 48; do
          wait_ms=$(( (started + at * 1000000000 - $(date +%s%N)) / 1000000 ))
          [ "$wait_ms" -gt 0 ] && sleep "$(awk -v ms="$wait_ms" 'BEGIN { print ms / 1000 }')"
          kill -STOP "$pid" 2>/dev/null || exit 0
          sleep "$(awk -v ms="$stall_ms" 'BEGIN { print ms / 1000 }')"
          kill -CONT "$pid" 2>/dev/null
        done
      ) &
      staller=$!
    fi
    # What the server holds of the program's stream, not yet played: in its buffer, then in
    # the sink's.
    if [ "$windows" != none ]; then
      while kill -0 "$probe_pid" 2>/dev/null; do
        sleep 5
        env -u DISPLAY pactl list sink-inputs 2>/dev/null | awk -v key="$server $1 $2 $4" '
          /Buffer Latency:/ { buffer = $3 } /Sink Latency:/ { sink = $3 }
          END { if (buffer != "" && sink != "") printf "HELD %s %.2f %.2f\n", key, buffer / 1000, sink / 1000 }' >>held.txt
      done &
    fi
    wait "$probe_pid" || true
    if [ -n "$staller" ]; then
      kill "$staller" 2>/dev/null || true
      wait "$staller" 2>/dev/null || true
      staller=""
      kill -CONT "$pid" 2>/dev/null || true
    fi
    kill "$pid" 2>/dev/null || true
    # Wine may take a moment to end a program; one that does not is made to.
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    wait
    if [ "$1" = mutter ]; then
      with_clock_rate "${clock_log[0]#VANTREL_CLOCK_LOG=}"
      sed -i "s/^FPS after /FPS $2 /" probe.txt
    fi
    [ -n "$keep_dir" ] && cp probe.txt "$kept_name.probe.txt"
    keep "$1" "$2" "$4"
    if [ -s held.txt ]; then
      awk 'BEGIN { printf "  held by the server (its buffer + the sink'"'"'s, ms, every 5 s):" }
           { printf " %.1f", $6 + $7 } END { printf "\n" }' held.txt
      cat held.txt >>"$results"
    fi
    rm -f held.txt
    if grep -q 'playing silently' show-err.txt; then echo "  ($1 $2 played silently: no server?)"; fi
    # Beside Wine or with stalls, from cut to cut: how much longer than the music the sound took
    # to be heard, and the picture to change (a gap in the sound, or sound lost, shows in the
    # first).
    if [ "$windows" != none ] || [ "$stall_ms" -gt 0 ]; then
      awk '$1 == "RESULT" { n++; event[n] = $3; sound[n] = $7; picture[n] = $8 }
           END { if (n < 2) exit
                 printf "  from cut to cut, beyond the music'"'"'s own time (ms):"
                 for (i = 2; i <= n; i++)
                   printf " %d to %d s: sound %+.1f, picture %+.1f;", event[i - 1] / 1000, event[i] / 1000,
                          (sound[i] - sound[i - 1]) * 1000 - (event[i] - event[i - 1]),
                          (picture[i] - picture[i - 1]) * 1000 - (event[i] - event[i - 1])
                 printf "\n" }' probe.txt
    fi
    # Beside Wine or with stalls, what each program said of its sound: a stall or a loss moves
    # its play clock.
    # Each thing said once, with how many times.
    if [ "$windows" != none ] || [ "$stall_ms" -gt 0 ]; then
      tr -d '\r' <show-err.txt | awk '/FSOUND/ { if (!($0 in said)) order[++n] = $0; said[$0]++ }
        END { for (i = 1; i <= n; i++)
                printf "  the program said%s: %s\n", (said[order[i]] > 1 ? " " said[order[i]] " times" : ""), order[i] }'
    fi
  }
  for round in $(seq 1 "$runs"); do
    for display in $displays; do
      [ "$before" != none ] && [ "$display" != wayland ] && show "$display" before "$before" "$round"
      [ "$after" != none ] && show "$display" after "$after" "$round"
      [ "$windows" != none ] && [ "$display" = x11 ] && show "$display" windows "$windows" "$round"
    done
  done
  exit 0
fi

build=build
servers=""
displays=x11
runs=3
calibrations=3
before=a8af840
after=""
windows=none
stall_ms=0
keep_dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --server) servers=$2; shift 2 ;;
    --display) displays=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --calibrations) calibrations=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --stalls) stall_ms=$2; shift 2 ;;
    --keep) keep_dir=$2; shift 2 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
# Wine plays through PulseAudio only (its driver is winepulse).
[ -n "$servers" ] || { [ "$windows" != none ] && servers=pulseaudio || servers=both; }
case $servers in
  both) servers="pulseaudio pipewire" ;;
  pulseaudio|pipewire) ;;
  *) echo "run.sh: --server takes pulseaudio, pipewire or both" >&2; exit 2 ;;
esac
[[ "$stall_ms" =~ ^[0-9]+$ ]] && [ "$stall_ms" -le 1000 ] ||
  { echo "run.sh: --stalls takes a number of milliseconds up to 1000" >&2; exit 2; }
case $displays in
  both) displays="x11 wayland" ;;
  x11|wayland|mutter) ;;
  *) echo "run.sh: --display takes x11, wayland, both or mutter" >&2; exit 2 ;;
esac
if [ -n "$keep_dir" ]; then
  mkdir -p "$keep_dir" && keep_dir=$(cd "$keep_dir" && pwd) ||
    { echo "run.sh: cannot make $keep_dir" >&2; exit 2; }
fi
build=$(cd "$build" && pwd)
probe=$build/bench/av-sync.dir/av_sync_probe
calibrate=$build/bench/av-sync.dir/av_sync_calibrate
[ -n "$after" ] || after=$build/show/vantrel
for file in "$probe" "$calibrate" "$build/show/quenvarde.ogg"; do
  [ -e "$file" ] || { echo "run.sh: $file is missing: build first (make)" >&2; exit 2; }
done
if [ "$windows" != none ]; then
  [ "$servers" = pulseaudio ] ||
    { echo "run.sh: --windows measures on PulseAudio only (Wine's sound driver is winepulse)" >&2; exit 2; }
  [[ " $displays " = *" x11 "* ]] ||
    { echo "run.sh: --windows measures on X11 only (Wine's windows are X windows)" >&2; exit 2; }
  [ -f "$windows" ] || { echo "run.sh: $windows is not a file: make windows first" >&2; exit 2; }
  windows=$(cd "$(dirname "$windows")" && pwd)/$(basename "$windows")
  [ -x /usr/lib/wine/wine64 ] ||
    { echo "run.sh: no /usr/lib/wine/wine64 (scripts/windows/build-deps.sh installs Wine)" >&2; exit 2; }
  command -v unzip >/dev/null || { echo "run.sh: unzip is missing" >&2; exit 2; }
  # Wine's driver rewinds what it wrote, and a null sink that rewinds loses sound.
  export VANTREL_NULL_SINK_OPTIONS=norewinds=1
fi
if [ "$after" != none ] && [ ! -x "$after" ]; then
  echo "run.sh: $after is not a program: build first (make)" >&2
  exit 2
fi

# The program before the change, built from a revision once and kept.
if [ "$before" != none ] && [ ! -x "$before" ]; then
  rev=$(git -C "$root" rev-parse --verify "$before^{commit}") \
    || { echo "run.sh: $before is neither a program nor a revision" >&2; exit 2; }
  place=$build/av-sync-before
  if [ "$(cat "$place/rev" 2>/dev/null)" != "$rev" ]; then
    echo "building vantrel at $before ($rev) in $place ..."
    rm -rf "$place"
    mkdir -p "$place/src"
    git -C "$root" archive "$rev" | tar -x -C "$place/src"
    cmake -S "$place/src" -B "$place/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$place/build" --target vantrel -j "$(nproc)" >"$place/build.log" 2>&1 \
      || { echo "run.sh: building $before failed, see $place/build.log" >&2; exit 1; }
    echo "$rev" >"$place/rev"
  fi
  before=$(find "$place/build" -name vantrel -type f -perm -u+x | head -n 1)
fi
[ "$runs" -gt 0 ] || [ "$calibrations" -gt 0 ] || exit 0

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for server in $servers; do
  echo "== on $server, $displays"
  session=(bash "$root/scripts/with-sound-server.sh" --server "$server" bash "$root/bench/av-sync/run.sh"
           --session "$server" "$displays" "$probe" "$calibrate" "$build/show" "$runs"
           "$calibrations" "$before" "$after" "$results" "$windows" "$stall_ms" "$keep_dir")
  # The compositor's rig leaves DISPLAY out: the X display goes past it by another name.
  [[ " $displays " = *" wayland "* ]] &&
    session=(bash "$root/scripts/with-wayland-compositor.sh" 1024x768 "${session[@]}")
  [[ " $displays " = *" mutter "* ]] &&
    session=(bash "$root/scripts/with-mutter.sh" 1024x768 "${session[@]}")
  [[ " $displays " = *" x11 "* ]] &&
    session=(bash "$root/scripts/with-x-server.sh" 1024x768 bash -c 'AV_SYNC_X_DISPLAY=$DISPLAY exec "$@"'
             keep-display "${session[@]}")
  "${session[@]}" || echo "  (the session on $server failed: exit $?)"
done

echo
echo "picture - sound in ms (positive: picture late); aim: every event within half a frame + 5 ms"
echo "at its run's frame rate, the mean within 5 ms, every event measured; the rig within 2 ms: on"
echo "X11 the calibration source itself, on Wayland the probe less when the source saw its change drawn"
measured=calibration
[ "$before" != none ] && measured="$measured before"
[ "$after" != none ] && measured="$measured after"
[ "$windows" != none ] && measured="$measured windows"
awk -v runs="$runs" -v calibrations="$calibrations" -v labels="$measured" -v servers="$servers" \
    -v displays="$displays" -v count="$(tr -cd , <<<"$events" | wc -c)" -v eventlist="$events" '
  # RESULT server display label run event offset poll clock sound picture fps frame
  $1 == "SHOWN" { shown[$2 " " $3 " " $4 " " $5 " " $6] = $7 }
  # HELD server display label run buffer_ms sink_ms
  $1 == "HELD" { key = $2 " " $3 " " $4; held_n[key]++; held_buffer[key] += $6; held_sink[key] += $7 }
  $1 == "FPS" { key = $2 " " $3 " " $4; fps[key " " $5] = $6
                if (!(key in flo) || $6 < flo[key]) flo[key] = $6
                if (!(key in fhi) || $6 > fhi[key]) fhi[key] = $6 }
  $1 == "RESULT" {
    key = $2 " " $3 " " $4; n[key]++; sum[key] += $7
    if (!(key in lo) || $7 < lo[key]) lo[key] = $7
    if (!(key in hi) || $7 > hi[key]) hi[key] = $7
    a = $7 < 0 ? -$7 : $7
    distance[key] += a
    measured[key " " $5 " " $6] = $7
    at[key " " $6] += $7; at_n[key " " $6]++
    rate = $12 > 0 ? $12 : fps[key " " $5]
    if (!($4 == "calibration")) { event_rate[key] += rate; event_rate_n[key]++ }
    if ($4 == "calibration" && $13 > 0) {
      # On Wayland the change waits for the next frame of the output: judged on the next line,
      # less what the source saw of it itself.
      low = -1e9; high = 1e9
    } else if ($4 == "calibration") {
      low = -2; high = 2; aim = "+-2"
    } else {
      bound = rate > 0 ? 500 / rate + 5 : 0; low = -bound; high = bound
      aim = sprintf("+-%.1f at %.1f FPS", bound, rate)
      if (rate > 0) { rate_sum[key " " $6] += rate; rate_n[key " " $6]++ }
    }
    if (high > 0 && $7 >= low && $7 <= high) within[key]++
    else outside = outside sprintf("  outside the aim: %s %s %s run %s, event %s ms: %+.1f ms (aim %s)\n",
                                   $2, $3, $4, $5, $6, $7, aim)
  }
  END {
    printf "%s", outside
    ns = split(servers, server, " ")
    nd = split(displays, display, " ")
    nl = split(labels, label, " ")
    for (i = 1; i <= ns; i++) for (j = 1; j <= nl; j++) for (d = 1; d <= nd; d++) {
      key = server[i] " " display[d] " " label[j]
      if ((label[j] == "before" && display[d] == "wayland") || (label[j] == "windows" && display[d] != "x11")) continue
      expected = (label[j] == "calibration" ? calibrations : runs) * (count + 1)
      if (!(key in n)) {
        if (expected > 0) printf "  %-10s %-7s %-12s no event measured: outside the aim\n", server[i], display[d], label[j]
        continue
      }
      mean = sum[key] / n[key]
      if (label[j] == "calibration" && display[d] != "x11") {
        verdict = "the change of the source itself, on the screen with the next frame of the output"
      } else if (label[j] == "calibration") {
        good = within[key] + 0 == expected && mean <= 2 && mean >= -2
        verdict = good ? "the rig within 2 ms" : "the rig NOT within 2 ms"
      } else {
        good = within[key] + 0 == expected && mean <= 5 && mean >= -5
        verdict = good ? "within the aim" : "outside the aim"
      }
      rates = (key in flo) ? sprintf(" at %.1f to %.1f FPS", flo[key], fhi[key]) : ""
      printf "  %-10s %-7s %-12s %2d of %2d events  mean %+6.1f  from %+6.1f to %+6.1f, %d within%s: %s\n",
             server[i], display[d], label[j], n[key], expected, mean, lo[key], hi[key], within[key] + 0, rates, verdict
      # On X11 the source knows only when XSync returned, after the change was on the screen.
      if (label[j] != "calibration" || display[d] == "x11") continue
      # The rig itself: what the probe measured less what the source saw of its own change.
      rn = 0; rsum = 0; ssum = 0
      for (m in measured) {
        if (index(m, key " ") != 1 || !(m in shown)) continue
        err = measured[m] - shown[m]; rn++; rsum += err; ssum += shown[m]
        if (rn == 1 || err < rlo) rlo = err
        if (rn == 1 || err > rhi) rhi = err
      }
      if (rn > 0)
        printf "  %-10s %-7s %-12s the source on the screen %+.1f ms after its sound (mean); the probe less that: mean %+.1f, from %+.1f to %+.1f over %d events: %s\n",
               server[i], display[d], "", ssum / rn, rsum / rn, rlo, rhi, rn,
               (rlo >= -2 && rhi <= 2) ? "the probe within 2 ms" : "the probe NOT within 2 ms"
    }
    # The Windows build under Wine beside the Linux one, on X11.
    for (i = 1; i <= ns; i++) {
      x = server[i] " x11 after"; w = server[i] " x11 windows"
      if (!(w in n) && !(w in held_n)) continue
      if (!header_done) { print ""; print "Windows under Wine beside Linux (the program after), X11, per event the mean over the runs (ms):"; header_done = 1 }
      if ((x in n) && (w in n)) {
        line = sprintf("  %-10s", server[i])
        ne = split(eventlist, ev, ",")
        for (k = 1; k <= ne; k++) {
          e = ev[k]
          if (!((x " " e) in at_n) || !((w " " e) in at_n)) continue
          line = line sprintf("  %s ms: linux %+.1f, windows %+.1f", e, at[x " " e] / at_n[x " " e], at[w " " e] / at_n[w " " e])
        }
        print line
        dx = distance[x] / n[x]; dw = distance[w] / n[w]
        printf "  %-10s  mean distance from the sound: linux %.1f ms, windows %.1f ms, windows/linux %s\n",
               server[i], dx, dw, (dx > 0 ? sprintf("%.2f", dw / dx) : "-")
        if (event_rate_n[x] > 0 && event_rate_n[w] > 0 && event_rate[x] > 0)
          printf "  %-10s  frame rate at the events: windows/linux %.2f\n", server[i],
                 (event_rate[w] / event_rate_n[w]) / (event_rate[x] / event_rate_n[x])
      }
      for (j = 1; j <= nl; j++) {
        h = server[i] " x11 " label[j]
        if (h in held_n)
          printf "  %-10s  held by the server, %-7s buffer %.1f ms + sink %.1f ms = %.1f ms (mean of %d looks)\n",
                 server[i], label[j], held_buffer[h] / held_n[h], held_sink[h] / held_n[h],
                 (held_buffer[h] + held_sink[h]) / held_n[h], held_n[h]
      }
    }
    if (nd < 2) exit
    print ""
    print "Wayland beside X11, per event the mean over the runs (ms; aim at the mean frame rate):"
    for (i = 1; i <= ns; i++) for (j = 1; j <= nl; j++) {
      if (label[j] == "before") continue
      x = server[i] " x11 " label[j]; w = server[i] " wayland " label[j]
      if (!(x in n) || !(w in n)) continue
      line = sprintf("  %-10s %-12s", server[i], label[j])
      ne = split(eventlist, ev, ",")
      for (k = 1; k <= ne; k++) {
        e = ev[k]
        if (!((x " " e) in at_n) || !((w " " e) in at_n)) continue
        line = line sprintf("  %s ms: x11 %+.1f, wayland %+.1f", e, at[x " " e] / at_n[x " " e], at[w " " e] / at_n[w " " e])
        if ((w " " e) in rate_n)
          line = line sprintf(" (aim +-%.1f at %.1f FPS)", 500 / (rate_sum[w " " e] / rate_n[w " " e]) + 5, rate_sum[w " " e] / rate_n[w " " e])
      }
      print line
      dx = distance[x] / n[x]; dw = distance[w] / n[w]
      printf "  %-10s %-12s  mean distance from the sound: x11 %.1f ms, wayland %.1f ms, wayland/x11 %s\n",
             server[i], label[j], dx, dw, (dx > 0 ? sprintf("%.2f", dw / dx) : "-")
    }
  }' "$results"
