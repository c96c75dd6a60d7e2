#!/usr/bin/env bash
# Cost of drawing sharper on the renderer at hand: the same stretch of part three captured at
# 800x600, 1080p (drawn 1440x1080) and 2160p (drawn 2880x2160), each with 1 and 4 samples, the
# six captures taking turns in every round. Each is timed twice: the stretch, and its first frame
# alone, so that the frames' own cost (the difference) is apart from start-up and running ahead.
# The frames go to an ffmpeg stand-in that throws them away, so no encoder's cost is counted.
# Wall and processor time are given against 800x600 with 1 sample, medians of the rounds.
# usage: bench/sharpness/cost.sh [BUILD_DIR] [ROUNDS] [FROM_MS] [TO_MS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
from=${3:-40000}
to=${4:-42000}
fps=30
show="$build/show"
capture="$show/vantrel-capture"
[ -x "$capture" ] || { echo "no $capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../capture/timing.sh"

ffmpeg_stand_in

# name, capture options, pixels drawn against 800x600
configs=("800x600/1|--size 800x600 --aa 1|1" "800x600/4|--size 800x600 --aa 4|1"
         "1080p/1|--size 1080p --aa 1|3.24" "1080p/4|--size 1080p --aa 4|3.24"
         "2160p/1|--size 2160p --aa 1|12.96" "2160p/4|--size 2160p --aa 4|12.96")
one_frame=$((from + 1000 / fps))

run() {  # NAME OPTIONS TO: one timed capture into the stand-in
  # shellcheck disable=SC2086
  PATH="$work/shim:$PATH" timed "$1" "$capture" -o "$work/out.mp4" --fps "$fps" --from "$from" \
    --to "$3" --data "$show" $2 >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
}

echo "vantrel sharpness cost: play time $from to $to ms at $fps fps, $rounds rounds," \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/figures"
for round in $(seq 1 "$rounds"); do
  # Each round starts from a different configuration, so none always runs first.
  n=${#configs[@]}
  for k in $(seq 0 $((n - 1))); do
    IFS='|' read -r name options pixels <<<"${configs[$(((k + round - 1) % n))]}"
    run stretch "$options" "$to"
    run first "$options" "$one_frame"
    echo "$round $name $(wall stretch) $(cpu stretch) $(wall first) $(cpu first)" >>"$work/figures"
  done
done

echo
echo "against 800x600 with 1 sample, medians of the rounds (lowest-highest); pixels: drawn, against 800x600"
printf '%-10s %6s %17s %17s %17s %17s\n' size/aa pixels wall processor "frames wall" \
  "frames processor"
for entry in "${configs[@]}"; do
  IFS='|' read -r name options pixels <<<"$entry"
  ratios=$(awk -v name="$name" '
    $2 == "800x600/1" { w[$1] = $3; c[$1] = $4; fw[$1] = $3 - $5; fc[$1] = $4 - $6 }
    $2 == name { W[$1] = $3; C[$1] = $4; FW[$1] = $3 - $5; FC[$1] = $4 - $6 }
    END { for (r in W) printf "%s %s %s %s\n", W[r] / w[r], C[r] / c[r], FW[r] / fw[r], FC[r] / fc[r] }
  ' "$work/figures")
  med() {
    awk -v k="$1" '{ print $k }' <<<"$ratios" | sort -g |
      awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
  }
  printf '%-10s %6s %17s %17s %17s %17s\n' "$name" "$pixels" "$(med 1)" "$(med 2)" "$(med 3)" \
    "$(med 4)"
done
echo "wall, processor: the whole capture; frames: the stretch less its first frame captured alone"
