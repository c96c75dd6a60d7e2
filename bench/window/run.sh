#!/usr/bin/env bash
# Window frame-rate benchmark: this build's `vantrel` against the program of an earlier revision
# and against a floor (window_floor, built here: a window opened as the show's that only clears
# and swaps), on a private display, swap interval 0, the programs taking turns, side by side in
# one run. On a busy machine the frame rates swing with the load; the processor time per frame
# (all the program's threads, not the display server's) holds steadier.
#   screens (the default): part one (play time 00:01 to 00:09) in an 800x600 window and full
#     screen, on a 1920x1080 and on a 2560x1440 screen: full screen against the window, for each
#     program; this build full screen with VANTREL_PRESENT=gl, the renderer's own scaling; and
#     the floor in its window and full screen. Then what full screen adds to a frame (time a
#     frame, 1000/fps, full screen less window) for each program, against what it adds to the
#     floor's: (show full - show window) / (floor full - floor window), each round and the
#     medians of the rounds.
#   --floor: the same without the earlier revision or the gl path: this build and the floor.
#   --parts: the whole show in the window on a 1920x1080 screen, each part's frame rate (the
#     whole seconds of play time inside the part).
#   --desktops: this build and the floor on X11 and on Wayland at once (a private Xvfb and a
#     private headless sway at scale 1, both 1920x1080), part one in the window and full
#     screen, taking turns: Wayland's frame rates against X11's, and on each what full screen
#     adds against what it adds to the floor.
#   --fit: this build alone, full screen on a 1920x1080 screen, part one drawn at the size the
#     picture fills (VANTREL_RESOLUTION=fit: 1440x1080) with 1 and with 4 samples, against
#     drawn at 800x600 and scaled, taking turns.
#   --wine ZIP: this build against vantrel.exe from the Windows zip (make windows) under Wine 8,
#     in a Wine prefix of its own (tests/windows/wine_prefix.sh), part one in the 800x600 window
#     and full screen on a 1920x1080 screen, the two taking turns run after run. Under Wine the
#     status line reaches the file in blocks of the C library's buffer, so both programs are
#     measured alike from the window's title, "_Vantrel_ (N FPS)", the frames of the last second:
#     the median of seven readings a second apart, from a second after the title first shows.
# The display: a private Xvfb (scripts/with-x-server.sh), or with --wayland a private headless
# sway at scale 1 (scripts/with-wayland-compositor.sh), on the 1920x1080 screen alone unless
# --screens says otherwise. --screens "WxH ..." chooses the screens of the screens and floor
# modes.
# Runs have no sound server, so the music runs on the real clock; each is measured from its
# status lines, one a frame (the floor prints the same lines, its own clock as the play time).
# usage: bench/window/run.sh [--floor | --parts | --fit | --desktops | --wine ZIP]
#          [--before REV | --no-before] [--wayland] [--screens "WxH ..."] [--rounds N] [BUILD_DIR]
# The earlier program is built once, from `git archive`, into BUILD_DIR/bench-before/REV/;
# --no-before leaves it out (screens mode). REV defaults to 8f8b021, the last revision before
# the software-renderer presentation and the cheaper drawing of the parts.
# For a view of a smaller machine, run the whole of it under taskset (taskset -c 0,1 ...): the
# display server, the show and the floor then share those cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=screens before=8f8b021 rounds=3 build=build display=x11 screens="" wine_zip=""
args=("$@")
usage() {
  echo "usage: bench/window/run.sh [--floor | --parts | --fit | --desktops | --wine ZIP] [--before REV | --no-before]" \
    "[--wayland] [--screens \"WxH ...\"] [--rounds N] [BUILD_DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --floor) mode=floor ;;
    --parts) mode=parts ;;
    --fit) mode=fit ;;
    --desktops) mode=desktops ;;
    --wine) mode=wine; wine_zip=$(realpath "$2"); shift ;;
    --before) before=$2; shift ;;
    --no-before) before="" ;;
    --wayland) display=wayland ;;
    --screens) screens=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    -*) usage ;;
    *) build=$1 ;;
  esac
  shift
done
if [ -z "$screens" ]; then
  screens=1920x1080
  [ "$mode" = screens ] && [ "$display" = x11 ] && screens="1920x1080 2560x1440"
fi
[ "$mode" = parts ] && [ -z "$before" ] && { echo "--parts needs an earlier revision" >&2; exit 2; }
build=$(cd "$build" && pwd)
after_program=$build/show/vantrel
floor_program=$build/bench/window.dir/window_floor
[ -x "$after_program" ] || { echo "no $after_program: build first" >&2; exit 1; }
case "$mode" in
  screens | floor | desktops) [ -x "$floor_program" ] || { echo "no $floor_program: build first" >&2; exit 1; } ;;
esac
if [ "$display" = wayland ] && [ ! -f "$root/scripts/with-wayland-compositor.sh" ]; then
  echo "--wayland needs scripts/with-wayland-compositor.sh (the wayland-rig branch)" >&2
  exit 1
fi
# The earlier program, built once by the outer run and handed to the runs on each screen.
before_program=${VANTREL_BENCH_BEFORE_PROGRAM:--}
if [ "$before_program" = - ] && [ -n "$before" ] && { [ "$mode" = screens ] || [ "$mode" = parts ]; }; then
  before_program=$(bash "$root/bench/build-revision.sh" "$build" "$before" vantrel)/show/vantrel
fi
export VANTREL_BENCH_BEFORE_PROGRAM=$before_program

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-window.XXXXXX")
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# cpu_ticks PID: processor time the process has had so far, all its threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
status_lines() { tr '\r' '\n' <"$1" | grep -c '^pos ' || true; }
# last_second FILE: the play time of the last status line, in whole seconds.
last_second() {
  tail -c 200 "$1" | tr '\r' '\n' | grep -a '^pos ' | tail -n 1 |
    sed -n 's/.*time \([0-9][0-9]\):\([0-9][0-9]\)\/.*/\1 \2/p' | awk '{ print $1 * 60 + $2 }'
}

# start PROGRAM [ARG...]: starts a run in a folder of its own; sets $run and $pid.
start() {
  run=$(mktemp -d "$work/run.XXXXXX")
  ln -s "$build/show/datas" "$run/datas"
  ln -s "$build/show/quenvarde.ogg" "$run/quenvarde.ogg"
  # Unbuffered, so that the file holds every frame's line as soon as it is printed.
  (cd "$run" && VANTREL_SWAP_INTERVAL=0 PULSE_SERVER=unix:$run/no-server exec stdbuf -o0 "$@" \
    >out.txt 2>err.txt) &
  pid=$!
}
stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

# measure PROGRAM [ARG...]: "FPS CPU_MS" for part one: frames per second and processor ms per
# frame between the first frames at play time 00:01 and at 00:09.
measure() {
  start "$@"
  local phase=1 t1=0 cpu1=0 frames1=0 t2=0 cpu2=0 frames2=0
  for _ in $(seq 1 1200); do
    if [ "$phase" = 1 ] && grep -saq 'time 00:01/' "$run/out.txt"; then
      t1=$(date +%s%N) cpu1=$(cpu_ticks "$pid") frames1=$(status_lines "$run/out.txt") phase=2
    elif [ "$phase" = 2 ] && grep -saq 'time 00:09/' "$run/out.txt"; then
      t2=$(date +%s%N) cpu2=$(cpu_ticks "$pid") frames2=$(status_lines "$run/out.txt")
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  stop
  if [ "$t2" = 0 ]; then
    { echo "a run of $* did not reach play time 00:09:"; tail -n 5 "$run/err.txt"; } >&2
    echo "- -"
    return
  fi
  awk -v n=$((frames2 - frames1)) -v ns=$((t2 - t1)) -v c=$((cpu2 - cpu1)) \
    -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f %.1f", (ns > 0 ? n / (ns / 1e9) : 0), (n > 0 ? 1000 * c / hz / n : 0) }'
}

# The whole seconds of play time measured for each part: inside its time window, the first
# second (which builds the part's lists and shaders) left out.
part_seconds=("1 9" "11 28" "30 51" "53 74" "76 85" "87 100")

# measure_parts PROGRAM [ARG...]: "FPS CPU_MS" for each of the six parts, from one play of the
# whole show: at each new second of play time, the clock, the processor time and the frames.
measure_parts() {
  start "$@"
  local second last=-1 marks="$run/marks"
  : >"$marks"
  while kill -0 "$pid" 2>/dev/null; do
    second=$(last_second "$run/out.txt")
    if [ -n "$second" ] && [ "$second" != "$last" ]; then
      echo "$second $(date +%s%N) $(cpu_ticks "$pid") $(status_lines "$run/out.txt")" >>"$marks"
      last=$second
      [ "$second" -ge 101 ] && break
    fi
    sleep 0.02
  done
  stop
  local out=()
  for span in "${part_seconds[@]}"; do
    out+=("$(awk -v a="${span% *}" -v b="${span#* }" -v hz="$(getconf CLK_TCK)" '
      $1 == a { t1 = $2; c1 = $3; n1 = $4 }
      $1 == b { t2 = $2; c2 = $3; n2 = $4 }
      END {
        if (!t1 || !t2 || n2 <= n1) { print "-"; exit }
        printf "%.1f/%.1f", (n2 - n1) / ((t2 - t1) / 1e9), 1000 * (c2 - c1) / hz / (n2 - n1)
      }' "$marks")")
  done
  echo "${out[*]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3f", (b > 0 ? a / b : 0) }'; }
# median VALUE...: the median of the numbers given ("-" are left out).
median() { printf '%s\n' "$@" | grep -v '^-$' | sort -g |
  awk '{ v[NR] = $1 } END { if (!NR) print "-"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# extra WINDOW_FPS FULL_FPS: what full screen adds to the time a frame, in ms.
extra() { awk -v w="$1" -v f="$2" 'BEGIN { if (w > 0 && f > 0) printf "%.3f", 1000 / f - 1000 / w; else print "-" }'; }
# against A B: A / B, "-" when either is missing or B is not above 0.
against() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 <= 0) print "-"; else printf "%.2f", a / b }'; }

header() {
  local server="Xvfb"
  [ "$display" = wayland ] && server="headless sway (pixman), scale 1"
  [ "$mode" = desktops ] && server="Xvfb and headless sway (pixman), scale 1"
  echo "vantrel window benchmark ($mode): swap interval 0, $(nproc) cores, load" \
    "$(cut -d' ' -f1-3 /proc/loadavg), renderer: Mesa's, on $server"
  case "$mode" in
    screens | parts) echo "before: ${before:-none} ($before_program)" ;;
    wine) echo "wine:   $wine_zip" ;;
  esac
  echo "after:  $after_program"
  case "$mode" in
    screens | floor | desktops) echo "floor:  $floor_program" ;;
  esac
}

# measure_if PROGRAM [ARG...]: measure, or "- -" when there is no program ("-").
measure_if() {
  if [ "$1" = - ]; then echo "- -"; else measure "$@"; fi
}

screens_on() {  # SCREEN: the rounds on one private screen
  local screen=$1 gl=1
  [ "$mode" = floor ] && gl=0
  local before_run=$before_program
  [ "$mode" = floor ] && before_run=-
  echo
  echo "screen $screen: frames per second / processor ms per frame (part one)"
  printf '%-6s %16s %16s %9s %16s %16s %9s %16s %16s %16s\n' round "before window" \
    "before full" "full/win" "after window" "after full" "full/win" "after full, gl" \
    "floor window" "floor full"
  local bw=() bf=() aw=() af=() ag=() fw=() ff=()
  local xb=() xa=() xg=() xf=() rb=() ra=() rg=()
  for round in $(seq 1 "$rounds"); do
    local b1 b2 a1 a2 g="- -" f1 f2
    if [ $((round % 2)) = 1 ]; then
      b1=$(measure_if "$before_run" -w) b2=$(measure_if "$before_run")
      a1=$(measure "$after_program" -w) a2=$(measure "$after_program")
      f1=$(measure "$floor_program" -w) f2=$(measure "$floor_program")
      [ "$gl" = 1 ] && g=$(VANTREL_PRESENT=gl measure "$after_program")
    else
      [ "$gl" = 1 ] && g=$(VANTREL_PRESENT=gl measure "$after_program")
      f1=$(measure "$floor_program" -w) f2=$(measure "$floor_program")
      a1=$(measure "$after_program" -w) a2=$(measure "$after_program")
      b1=$(measure_if "$before_run" -w) b2=$(measure_if "$before_run")
    fi
    bw+=("${b1% *}") bf+=("${b2% *}") aw+=("${a1% *}") af+=("${a2% *}") ag+=("${g% *}")
    fw+=("${f1% *}") ff+=("${f2% *}")
    xb+=("$(extra "${b1% *}" "${b2% *}")") xa+=("$(extra "${a1% *}" "${a2% *}")")
    xg+=("$(extra "${a1% *}" "${g% *}")") xf+=("$(extra "${f1% *}" "${f2% *}")")
    rb+=("$(against "${xb[-1]}" "${xf[-1]}")") ra+=("$(against "${xa[-1]}" "${xf[-1]}")")
    rg+=("$(against "${xg[-1]}" "${xf[-1]}")")
    printf '%-6s %16s %16s %9s %16s %16s %9s %16s %16s %16s\n' "$round" "${b1/ / \/ } ms" \
      "${b2/ / \/ } ms" "$(ratio "${b2% *}" "${b1% *}")" "${a1/ / \/ } ms" "${a2/ / \/ } ms" \
      "$(ratio "${a2% *}" "${a1% *}")" "${g/ / \/ } ms" "${f1/ / \/ } ms" "${f2/ / \/ } ms"
  done
  local mbw mbf maw maf
  mbw=$(median "${bw[@]}") mbf=$(median "${bf[@]}") maw=$(median "${aw[@]}") maf=$(median "${af[@]}")
  printf '%-6s %16s %16s %9s %16s %16s %9s %16s %16s %16s\n' median "$mbw" "$mbf" \
    "$(ratio "$mbf" "$mbw")" "$maw" "$maf" "$(ratio "$maf" "$maw")" "$(median "${ag[@]}")" \
    "$(median "${fw[@]}")" "$(median "${ff[@]}")"
  echo "full screen / window, medians of the rounds, $screen: before $(ratio "$mbf" "$mbw")," \
    "after $(ratio "$maf" "$maw"); after/before full screen $(ratio "$maf" "$mbf")"

  echo
  echo "screen $screen: what full screen adds to the time a frame (1000/fps, full less window)," \
    "in ms, and against what it adds to the floor's"
  printf '%-6s %10s %10s %10s %10s %13s %13s %13s\n' round before after "after gl" floor \
    "before/floor" "after/floor" "gl/floor"
  for k in $(seq 0 $((rounds - 1))); do
    printf '%-6s %10s %10s %10s %10s %13s %13s %13s\n' $((k + 1)) "${xb[$k]}" "${xa[$k]}" \
      "${xg[$k]}" "${xf[$k]}" "${rb[$k]}" "${ra[$k]}" "${rg[$k]}"
  done
  printf '%-6s %10s %10s %10s %10s %13s %13s %13s\n' median "$(median "${xb[@]}")" \
    "$(median "${xa[@]}")" "$(median "${xg[@]}")" "$(median "${xf[@]}")" "$(median "${rb[@]}")" \
    "$(median "${ra[@]}")" "$(median "${rg[@]}")"
  echo "full-screen extra against the floor's, median of the rounds, $screen:" \
    "before $(median "${rb[@]}"), after $(median "${ra[@]}")"
}

parts() {
  echo
  echo "each part in an 800x600 window on a 1920x1080 screen: frames per second / processor ms" \
    "per frame"
  local -A fps_b fps_a
  for round in $(seq 1 "$rounds"); do
    local b a
    if [ $((round % 2)) = 1 ]; then
      b=$(measure_parts "$before_program" -w) a=$(measure_parts "$after_program" -w)
    else
      a=$(measure_parts "$after_program" -w) b=$(measure_parts "$before_program" -w)
    fi
    read -r -a bs <<<"$b"
    read -r -a as <<<"$a"
    printf 'round %s\n%-6s %14s %14s %9s %9s\n' "$round" part before after "fps a/b" "cpu b/a"
    for k in 0 1 2 3 4 5; do
      local bf=${bs[$k]%/*} bc=${bs[$k]#*/} af=${as[$k]%/*} ac=${as[$k]#*/}
      fps_b[$k]+="$bf " fps_a[$k]+="$af "
      printf '%-6s %14s %14s %9s %9s\n' $((k + 1)) "${bs[$k]/\// \/ } ms" "${as[$k]/\// \/ } ms" \
        "$(ratio "$af" "$bf")" "$(ratio "$bc" "$ac")"
    done
  done
  echo "medians of the rounds"
  printf '%-6s %10s %10s %9s\n' part before after "fps a/b"
  for k in 0 1 2 3 4 5; do
    # shellcheck disable=SC2086
    local mb ma
    mb=$(median ${fps_b[$k]}) ma=$(median ${fps_a[$k]})
    printf '%-6s %10s %10s %9s\n' $((k + 1)) "$mb" "$ma" "$(ratio "$ma" "$mb")"
  done
}

# Full screen on the 1920x1080 screen, part one: 800x600 scaled against drawn at the fitted size.
fit() {
  echo
  echo "full screen, screen 1920x1080: frames per second / processor ms per frame (part one)"
  printf '%-6s %16s %16s %16s %9s %9s\n' round "800x600" "fit" "fit, 4 samples" "fit/800" \
    "fit4/800"
  local lo=() fi=() f4=()
  for round in $(seq 1 "$rounds"); do
    local l f a
    if [ $((round % 2)) = 1 ]; then
      l=$(VANTREL_RESOLUTION=800x600 VANTREL_AA=1 measure "$after_program")
      f=$(VANTREL_RESOLUTION=fit VANTREL_AA=1 measure "$after_program")
      a=$(VANTREL_RESOLUTION=fit VANTREL_AA=4 measure "$after_program")
    else
      a=$(VANTREL_RESOLUTION=fit VANTREL_AA=4 measure "$after_program")
      f=$(VANTREL_RESOLUTION=fit VANTREL_AA=1 measure "$after_program")
      l=$(VANTREL_RESOLUTION=800x600 VANTREL_AA=1 measure "$after_program")
    fi
    lo+=("${l% *}") fi+=("${f% *}") f4+=("${a% *}")
    printf '%-6s %16s %16s %16s %9s %9s\n' "$round" "${l/ / \/ } ms" "${f/ / \/ } ms" \
      "${a/ / \/ } ms" "$(ratio "${f% *}" "${l% *}")" "$(ratio "${a% *}" "${l% *}")"
  done
  local ml mf ma
  ml=$(median "${lo[@]}") mf=$(median "${fi[@]}") ma=$(median "${f4[@]}")
  printf '%-6s %16s %16s %16s %9s %9s\n' median "$ml" "$mf" "$ma" "$(ratio "$mf" "$ml")" \
    "$(ratio "$ma" "$ml")"
}

# The show and the floor on X11 and on Wayland, taking turns, on the two private servers.
desktops() {
  echo
  echo "1920x1080, X11 (Xvfb) and Wayland (headless sway, scale 1): frames per second /" \
    "processor ms per frame (part one); full: what full screen adds to a frame against the floor's"
  printf '%-6s %-8s %16s %16s %16s %16s %8s\n' round desktop "show window" "show full" \
    "floor window" "floor full" "full/floor"
  local -A sw sf fw ff ratios
  local order
  for round in $(seq 1 "$rounds"); do
    order="x11 wayland"
    [ $((round % 2)) = 0 ] && order="wayland x11"
    for desktop in $order; do
      local a b c d
      a=$(VANTREL_VIDEO=$desktop measure "$after_program" -w)
      b=$(VANTREL_VIDEO=$desktop measure "$after_program")
      c=$(VANTREL_VIDEO=$desktop measure "$floor_program" -w)
      d=$(VANTREL_VIDEO=$desktop measure "$floor_program")
      local r
      r=$(against "$(extra "${a% *}" "${b% *}")" "$(extra "${c% *}" "${d% *}")")
      sw[$desktop]+="${a% *} " sf[$desktop]+="${b% *} " fw[$desktop]+="${c% *} "
      ff[$desktop]+="${d% *} " ratios[$desktop]+="$r "
      printf '%-6s %-8s %16s %16s %16s %16s %8s\n' "$round" "$desktop" "${a/ / \/ } ms" \
        "${b/ / \/ } ms" "${c/ / \/ } ms" "${d/ / \/ } ms" "$r"
    done
  done
  echo "medians of the rounds"
  printf '%-8s %12s %12s %12s %12s %10s\n' desktop "show window" "show full" "floor window" \
    "floor full" "full/floor"
  local -A m
  for desktop in x11 wayland; do
    # shellcheck disable=SC2086
    m[$desktop.sw]=$(median ${sw[$desktop]}) m[$desktop.sf]=$(median ${sf[$desktop]})
    # shellcheck disable=SC2086
    m[$desktop.fw]=$(median ${fw[$desktop]}) m[$desktop.ff]=$(median ${ff[$desktop]})
    # shellcheck disable=SC2086
    printf '%-8s %12s %12s %12s %12s %10s\n' "$desktop" "${m[$desktop.sw]}" "${m[$desktop.sf]}" \
      "${m[$desktop.fw]}" "${m[$desktop.ff]}" "$(median ${ratios[$desktop]})"
  done
  echo "Wayland against X11, frames per second: show window $(ratio "${m[wayland.sw]}" "${m[x11.sw]}")," \
    "show full screen $(ratio "${m[wayland.sf]}" "${m[x11.sf]}"), floor window" \
    "$(ratio "${m[wayland.fw]}" "${m[x11.fw]}"), floor full screen $(ratio "${m[wayland.ff]}" "${m[x11.ff]}")"
}

# title_fps linux|wine [ARG...]: this build or vantrel.exe under Wine started in a run folder of
# its own; the median of the frame rates its window's title shows, seven readings a second apart
# from a second after the title first shows (part one: about 2 s to 9 s of play time).
title_fps() {
  local kind=$1 window="" readings=() title
  shift
  run=$(mktemp -d "$work/run.XXXXXX")
  ln -s "$build/show/datas" "$run/datas"
  ln -s "$build/show/quenvarde.ogg" "$run/quenvarde.ogg"
  if [ "$kind" = wine ]; then
    cp "$wine_folder/vantrel.exe" "$run/"
    (cd "$run" && VANTREL_SWAP_INTERVAL=0 exec "$wine" ./vantrel.exe "$@" >out.txt 2>err.txt) &
  else
    (cd "$run" && VANTREL_SWAP_INTERVAL=0 PULSE_SERVER=unix:$run/no-server \
      exec "$after_program" "$@" >out.txt 2>err.txt) &
  fi
  pid=$!
  for _ in $(seq 1 600); do
    window=$(xdotool search --name '^_Vantrel_ \([0-9.]+ FPS\)$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    { echo "a run of $kind $* showed no titled window:"; tail -n 5 "$run/err.txt"; } >&2
    kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
    echo "-"
    return
  fi
  sleep 1
  for _ in 1 2 3 4 5 6 7; do
    title=$(xdotool getwindowname "$window" 2>/dev/null || true)
    readings+=("$(sed -n 's/^_Vantrel_ (\([0-9.]*\) FPS)$/\1/p' <<<"$title")")
    sleep 1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  # the window gone before the next run looks for one
  for _ in $(seq 1 100); do
    xdotool search --name '^_Vantrel_ ' >/dev/null 2>&1 || break
    sleep 0.1
  done
  median "${readings[@]:-"-"}"
}

# This build against vantrel.exe under Wine, part one, window and full screen, taking turns.
wine_against_linux() {
  source "$root/tests/windows/wine_prefix.sh"
  wine_prefix_begin
  trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; wine_prefix_end; rm -rf "$work"' EXIT
  wine_folder=$folder/zip
  mkdir -p "$wine_folder"
  wine_unzip "$wine_zip" "$wine_folder" >&2 || exit 1
  wine_prefix_make || { echo "wineboot could not make the Wine prefix" >&2; exit 1; }
  echo
  echo "screen $VANTREL_BENCH_SCREEN, part one: frames per second from the window's title," \
    "Linux against Windows under Wine"
  printf '%-6s %13s %13s %10s %13s %13s %10s\n' round "linux window" "wine window" "wine/linux" \
    "linux full" "wine full" "wine/linux"
  local lw=() ww=() lf=() wf=() rw=() rf=()
  for round in $(seq 1 "$rounds"); do
    local a b c d
    if [ $((round % 2)) = 1 ]; then
      a=$(title_fps linux -w) b=$(title_fps wine -w) c=$(title_fps linux) d=$(title_fps wine)
    else
      d=$(title_fps wine) c=$(title_fps linux) b=$(title_fps wine -w) a=$(title_fps linux -w)
    fi
    lw+=("$a") ww+=("$b") lf+=("$c") wf+=("$d")
    rw+=("$(ratio "$b" "$a")") rf+=("$(ratio "$d" "$c")")
    printf '%-6s %13s %13s %10s %13s %13s %10s\n' "$round" "$a" "$b" "${rw[-1]}" "$c" "$d" "${rf[-1]}"
  done
  printf '%-6s %13s %13s %10s %13s %13s %10s\n' median "$(median "${lw[@]}")" \
    "$(median "${ww[@]}")" "$(median "${rw[@]}")" "$(median "${lf[@]}")" "$(median "${wf[@]}")" \
    "$(median "${rf[@]}")"
  echo "wine/linux frame rate, median of the rounds' ratios: window $(median "${rw[@]}")," \
    "full screen $(median "${rf[@]}") ($rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg))"
}

# with_display SCREEN CMD [ARG...]: CMD on a private display of that size.
with_display() {
  local screen=$1
  shift
  if [ "$display" = wayland ]; then
    bash "$root/scripts/with-wayland-compositor.sh" --scale 1 "$screen" "$@"
  else
    bash "$root/scripts/with-x-server.sh" "$screen" "$@"
  fi
}

if [ -z "${VANTREL_BENCH_SCREEN:-}" ]; then
  header
  case "$mode" in
    fit | parts | wine) VANTREL_BENCH_SCREEN=1920x1080 with_display 1920x1080 bash "$0" "${args[@]}" ;;
    desktops)
      # Both servers at once: the X server's display handed over past the compositor's script,
      # which unsets DISPLAY.
      VANTREL_BENCH_SCREEN=1920x1080 bash "$root/scripts/with-x-server.sh" 1920x1080 \
        bash -c 'VANTREL_BENCH_X_DISPLAY=$DISPLAY exec "$@"' - \
        bash "$root/scripts/with-wayland-compositor.sh" --scale 1 1920x1080 \
        bash "$0" "${args[@]}" ;;
    *)
      for screen in $screens; do
        VANTREL_BENCH_SCREEN=$screen with_display "$screen" bash "$0" "${args[@]}"
      done ;;
  esac
  exit
fi
case "$mode" in
  parts) parts ;;
  fit) fit ;;
  wine) wine_against_linux ;;
  desktops) export DISPLAY=$VANTREL_BENCH_X_DISPLAY; desktops ;;
  *) screens_on "$VANTREL_BENCH_SCREEN" ;;
esac
