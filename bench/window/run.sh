#!/usr/bin/env bash
# Window frame-rate benchmark: part one of the show in a window under Xvfb, swap interval 0,
# measured side by side in one run for this build's `vantrel` and for the program of an earlier
# commit (by default the last one before the window drew through the offscreen target), taking
# turns; then this build full screen on the same 1920x1080 screen. On a busy machine the frame
# rates swing with the load; the processor time per frame holds steadier.
# Each run is measured from its status lines (one a frame) between play times 00:01 and 00:09,
# with no sound server (the music then runs on the real clock).
# usage: bench/window/run.sh [BUILD_DIR] [BEFORE_COMMIT] [ROUNDS]
# The earlier program is built once, from `git archive`, into BUILD_DIR/bench-window/COMMIT/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${VANTREL_BENCH_DISPLAY:-}" ]; then
  VANTREL_BENCH_DISPLAY=1 exec bash "$root/scripts/with-x-server.sh" 1920x1080 \
    bash "$0" "$@"
fi
build=$(cd "${1:-build}" && pwd)
before=${2:-$(git -C "$root" log -1 --format=%H --diff-filter=A -- \
  src/platform/glfw2/offscreen_target.cpp)^}
rounds=${3:-3}
before=$(git -C "$root" rev-parse --verify "$before^{commit}")
after_program=$build/show/vantrel
[ -x "$after_program" ] || { echo "no $after_program: build first" >&2; exit 1; }

before_dir=$build/bench-window/${before:0:12}
before_program=$before_dir/build/show/vantrel
if [ ! -x "$before_program" ]; then
  echo "building vantrel at ${before:0:12} into $before_dir (once)"
  rm -rf "$before_dir"
  mkdir -p "$before_dir/src"
  git -C "$root" archive "$before" | tar -x -C "$before_dir/src"
  cmake -S "$before_dir/src" -B "$before_dir/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$before_dir/build" -j "$(nproc)" --target vantrel >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-window.XXXXXX")
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# cpu_ticks PID: processor time the process has had so far, all its threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
status_lines() { tr '\r' '\n' <"$1" | grep -c '^pos ' || true; }

# measure PROGRAM [ARG...]: "FPS CPU_MS" for part one in one run of the program: its frames per
# second, and the processor time that each frame took (all threads of the program, not the X
# server), which the other programs on a shared machine disturb less. Both are taken between
# the first frames at play time 00:01 and at 00:09, counted from its status lines.
measure() {
  local run
  run=$(mktemp -d "$work/run.XXXXXX")
  ln -s "$build/show/datas" "$run/datas"
  ln -s "$build/show/quenvarde.ogg" "$run/quenvarde.ogg"
  # Unbuffered, so that the file holds every frame's line as soon as it is printed.
  (cd "$run" && VANTREL_SWAP_INTERVAL=0 PULSE_SERVER=unix:$run/no-server exec stdbuf -o0 "$@" \
    >out.txt 2>err.txt) &
  pid=$!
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
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  if [ "$t2" = 0 ]; then
    { echo "a run of $* did not reach play time 00:09:"; tail -n 5 "$run/err.txt"; } >&2
    echo "- -"
    return
  fi
  awk -v n=$((frames2 - frames1)) -v ns=$((t2 - t1)) -v c=$((cpu2 - cpu1)) \
    -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f %.1f", (ns > 0 ? n / (ns / 1e9) : 0), (n > 0 ? 1000 * c / hz / n : 0) }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

echo "vantrel window benchmark: part one, swap interval 0, Xvfb 1920x1080, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: ${before:0:12}   after: $after_program"
echo "each: frames per second / processor ms per frame; before and after take turns going first"
row() { printf '%-7s %20s %20s %13s %13s %22s\n' "$@"; }
row round "before 800x600" "after 800x600" "fps a/b" "cpu b/a" "after full 1920x1080"
fulls=()
ratios=()
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    read -r bf bc <<<"$(measure "$before_program" -w)"
    read -r af ac <<<"$(measure "$after_program" -w)"
  else
    read -r af ac <<<"$(measure "$after_program" -w)"
    read -r bf bc <<<"$(measure "$before_program" -w)"
  fi
  read -r ff fc <<<"$(measure "$after_program")"
  fps_ratio=- cpu_ratio=-
  if [ "$af" != - ] && [ "$bf" != - ]; then
    fps_ratio=$(ratio "$af" "$bf") cpu_ratio=$(ratio "$bc" "$ac")
    ratios+=("$fps_ratio $cpu_ratio")
  fi
  [ "$ff" = - ] || fulls+=("$ff $fc")
  row "$round" "$bf / $bc ms" "$af / $ac ms" "$fps_ratio" "$cpu_ratio" "$ff / $fc ms"
done
# column_median K ROW...: the median of the K-th field of the rows.
column_median() { printf '%s\n' "${@:2}" | awk -v k="$1" '{ print $k }' | sort -g |
  awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
[ ${#ratios[@]} -gt 0 ] || { echo "no round measured both programs" >&2; exit 1; }
fps_ratio=$(column_median 1 "${ratios[@]}")
cpu_ratio=$(column_median 2 "${ratios[@]}")
full="-"
[ ${#fulls[@]} -eq 0 ] ||
  full="$(column_median 1 "${fulls[@]}") / $(column_median 2 "${fulls[@]}") ms"
row median "" "" "$fps_ratio" "$cpu_ratio" "$full"
echo "after/before, median of the rounds (required >= 0.95): $fps_ratio by frame rate," \
  "$cpu_ratio by processor time per frame"
