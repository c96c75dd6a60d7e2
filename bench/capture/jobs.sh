#!/usr/bin/env bash
# A capture in one process against the same capture in segments on every core (the capture's
# default), side by side in one run, the two taking turns: the wall time against the stretch's
# length, the cores kept busy (processor time over wall time, every process counted), and the
# processor time a frame, for PNG frames and for H.264, at each size with 4 samples a pixel.
# With --two-cores, the same on two cores of the machine (taskset), where the default is two
# processes. With --try "JOBS:THREADS ...", more ways side by side: JOBS processes, each with
# llvmpipe's LP_NUM_THREADS=THREADS ("-" for the capture's own choice).
# usage: bench/capture/jobs.sh [--sizes "1080p 2160p"] [--modes "png video"] [--from MS]
#        [--to MS] [--fps N] [--rounds N] [--two-cores] [--try "8:1 15:0"] [BUILD_DIR]
# Needs free disk: about 4 MB a PNG frame at 2160p.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sizes="1080p 2160p" modes="png video" from=40000 to=50000 fps=60 rounds=1 two_cores=0 tries=""
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift ;;
    --modes) modes=$2; shift ;;
    --from) from=$2; shift ;;
    --to) to=$2; shift ;;
    --fps) fps=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --two-cores) two_cores=1 ;;
    --try) tries=$2; shift ;;
    -*) sed -n '2,12p' "$0" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
show=$build/show
capture=$show/vantrel-capture
[ -x "$capture" ] || { echo "no $capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-jobs.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/capture/timing.sh"
frames=$(( (to * fps + 999) / 1000 - (from * fps + 999) / 1000 ))
seconds=$(awk -v f="$frames" -v r="$fps" 'BEGIN { printf "%.3f", f / r }')

echo "vantrel capture in segments: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "stretch: $from to $to ms at $fps fps, $frames frames ($seconds s), 4 samples a pixel"

# run NAME SIZE MODE JOBS THREADS [CORES]: one timed capture; its figures in $work/NAME.*
run() {
  local name=$1 size=$2 mode=$3 jobs=$4 threads=$5 cores=${6:-}
  local output=(--png "$work/out") env=() pin=()
  [ "$mode" = video ] && output=(-o "$work/out.mp4")
  [ "$jobs" = default ] || output+=(--jobs "$jobs")
  [ "$threads" = - ] || env=(LP_NUM_THREADS="$threads")
  [ -z "$cores" ] || pin=(taskset -c "$cores")
  cut -d' ' -f1 /proc/loadavg >"$work/$name.load"
  (cd "$show" && timed "$name" env "${env[@]}" "${pin[@]}" "$capture" "${output[@]}" \
    --size "$size" --aa 4 --fps "$fps" --from "$from" --to "$to" --data "$show" \
    2>"$work/$name.err") || { cat "$work/$name.err" >&2; exit 1; }
  grep -o 'in [0-9]* segments, [0-9]* at once' "$work/$name.err" >"$work/$name.ways" || echo "one process" >"$work/$name.ways"
  rm -rf "$work/out" "$work/out.mp4"
}
# row NAME LABEL: the figures of a run
row() {
  awk -v w="$(wall "$1")" -v c="$(cpu "$1")" -v s="$seconds" -v f="$frames" -v l="$2" \
    -v ways="$(cat "$work/$1.ways")" -v load="$(cat "$work/$1.load")" \
    'BEGIN { printf "  %-34s %8.2f %8.1f %10.3f   %s, load %s\n", l, w / s, c / w, c / f, ways, load }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The ways to compare, each "NAME:LABEL:JOBS:THREADS:CORES".
ways=("one:one process:1:-:" "all:segments, the default:default:-:")
for try in $tries; do
  ways+=("try${try//[:-]/_}:${try%%:*} processes, LP_NUM_THREADS ${try#*:}:${try%%:*}:${try#*:}:")
done
if [ "$two_cores" = 1 ]; then
  ways+=("one2:two cores, one process:1:-:0,1" "all2:two cores, the default:default:-:0,1")
fi

for size in $sizes; do
  for mode in $modes; do
    echo
    echo "$size, $([ "$mode" = png ] && echo "PNG frames" || echo "H.264 (ultrafast)")"
    printf '  %-34s %8s %8s %10s\n' "" "wall/len" "cores" "CPU s/frame"
    for round in $(seq 1 "$rounds"); do
      order=("${ways[@]}")
      # Taking turns: every other round in the other order.
      if [ $((round % 2)) = 0 ]; then
        order=()
        for ((i = ${#ways[@]} - 1; i >= 0; i--)); do order+=("${ways[$i]}"); done
      fi
      for way in "${order[@]}"; do
        IFS=: read -r name label jobs threads cores <<<"$way"
        run "$name" "$size" "$mode" "$jobs" "$threads" "$cores"
      done
      for way in "${ways[@]}"; do
        IFS=: read -r name label jobs threads cores <<<"$way"
        row "$name" "$label"
      done
      echo "  segments against one process: wall $(ratio "$(wall all)" "$(wall one)"), processor $(ratio "$(cpu all)" "$(cpu one)")"
      if [ "$two_cores" = 1 ]; then
        echo "  on two cores: wall $(ratio "$(wall all2)" "$(wall one2)"), processor $(ratio "$(cpu all2)" "$(cpu one2)")"
      fi
      # The bound on the wall time in segments: the processor time over the cores.
      echo "  segments against the processor-time bound: $(awk -v w="$(wall all)" -v c="$(cpu all)" -v n="$(nproc)" 'BEGIN { printf "%.2f", w / (c / n) }')"
    done
  done
done
