#!/usr/bin/env bash
# Window frame-rate benchmark: this build's `vantrel` against the program of an earlier revision,
# under a private Xvfb, swap interval 0, the two programs taking turns, side by side in one run.
# On a busy machine the frame rates swing with the load; the processor time per frame (all the
# program's threads, not the X server's) holds steadier.
#   screens (the default): part one (play time 00:01 to 00:09) in an 800x600 window and full
#     screen, on a 1920x1080 and on a 2560x1440 screen: full screen against the window, for each
#     program; and this build full screen with VANTREL_PRESENT=gl, the renderer's own scaling.
#   --parts: the whole show in the window on a 1920x1080 screen, each part's frame rate (the
#     whole seconds of play time inside the part).
#   --fit: this build alone, full screen on a 1920x1080 screen, part one drawn at the size the
#     picture fills (VANTREL_RESOLUTION=fit: 1440x1080) with 1 and with 4 samples, against
#     drawn at 800x600 and scaled, taking turns.
# Runs have no sound server, so the music runs on the real clock; each is measured from its
# status lines, one a frame.
# usage: bench/window/run.sh [--parts | --fit] [--before REV] [--rounds N] [BUILD_DIR]
# The earlier program is built once, from `git archive`, into BUILD_DIR/bench-before/REV/.
# REV defaults to 8f8b021, the last revision before the software-renderer presentation and the
# cheaper drawing of the parts.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=screens before=8f8b021 rounds=3 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --parts) mode=parts ;;
    --fit) mode=fit ;;
    --before) before=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: bench/window/run.sh [--parts | --fit] [--before REV] [--rounds N] [BUILD_DIR]" >&2
        exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
after_program=$build/show/vantrel
[ -x "$after_program" ] || { echo "no $after_program: build first" >&2; exit 1; }
before_program=-
[ "$mode" = fit ] ||
  before_program=$(bash "$root/bench/build-revision.sh" "$build" "$before" vantrel)/show/vantrel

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# median VALUE...: the median of the numbers given ("-" are left out).
median() { printf '%s\n' "$@" | grep -v '^-$' | sort -g |
  awk '{ v[NR] = $1 } END { if (!NR) print "-"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

header() {
  echo "vantrel window benchmark ($mode): swap interval 0, $(nproc) cores, load" \
    "$(cut -d' ' -f1-3 /proc/loadavg), renderer: Mesa's, as Xvfb offers it"
  [ "$mode" = fit ] || echo "before: $before ($before_program)"
  echo "after:  $after_program"
}

screens_on() {  # SCREEN: the rounds on one private screen
  local screen=$1
  echo
  echo "screen $screen: frames per second / processor ms per frame (part one)"
  printf '%-6s %16s %16s %9s %16s %16s %9s %16s\n' round "before window" "before full" \
    "full/win" "after window" "after full" "full/win" "after full, gl"
  local bw=() bf=() aw=() af=() ag=()
  for round in $(seq 1 "$rounds"); do
    local b1 b2 a1 a2 g
    if [ $((round % 2)) = 1 ]; then
      b1=$(measure "$before_program" -w) b2=$(measure "$before_program")
      a1=$(measure "$after_program" -w) a2=$(measure "$after_program")
    else
      a1=$(measure "$after_program" -w) a2=$(measure "$after_program")
      b1=$(measure "$before_program" -w) b2=$(measure "$before_program")
    fi
    g=$(VANTREL_PRESENT=gl measure "$after_program")
    bw+=("${b1% *}") bf+=("${b2% *}") aw+=("${a1% *}") af+=("${a2% *}") ag+=("${g% *}")
    printf '%-6s %16s %16s %9s %16s %16s %9s %16s\n' "$round" "${b1/ / \/ } ms" \
      "${b2/ / \/ } ms" "$(ratio "${b2% *}" "${b1% *}")" "${a1/ / \/ } ms" "${a2/ / \/ } ms" \
      "$(ratio "${a2% *}" "${a1% *}")" "${g/ / \/ } ms"
  done
  local mbw mbf maw maf
  mbw=$(median "${bw[@]}") mbf=$(median "${bf[@]}") maw=$(median "${aw[@]}") maf=$(median "${af[@]}")
  printf '%-6s %16s %16s %9s %16s %16s %9s %16s\n' median "$mbw" "$mbf" "$(ratio "$mbf" "$mbw")" \
    "$maw" "$maf" "$(ratio "$maf" "$maw")" "$(median "${ag[@]}")"
  echo "full screen / window, medians of the rounds, $screen: before $(ratio "$mbf" "$mbw")," \
    "after $(ratio "$maf" "$maw"); after/before full screen $(ratio "$maf" "$mbf")"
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

if [ -z "${VANTREL_BENCH_SCREEN:-}" ]; then
  header
  if [ "$mode" = fit ]; then
    VANTREL_BENCH_SCREEN=1920x1080 bash "$root/scripts/with-x-server.sh" 1920x1080 \
      bash "$0" --fit --rounds "$rounds" "$build"
  elif [ "$mode" = parts ]; then
    VANTREL_BENCH_SCREEN=1920x1080 bash "$root/scripts/with-x-server.sh" 1920x1080 \
      bash "$0" --parts --before "$before" --rounds "$rounds" "$build"
  else
    for screen in 1920x1080 2560x1440; do
      VANTREL_BENCH_SCREEN=$screen bash "$root/scripts/with-x-server.sh" "$screen" \
        bash "$0" --before "$before" --rounds "$rounds" "$build"
    done
  fi
  exit
fi
case "$mode" in
  parts) parts ;;
  fit) fit ;;
  *) screens_on "$VANTREL_BENCH_SCREEN" ;;
esac
