#!/usr/bin/env bash
# What the denser pictures cost, against the build before them, everything captured into an
# ffmpeg stand-in that throws the frames away, all configurations taking turns in every round;
# medians of the rounds' ratios.
#   start-up: the capture of the show's first frame by the build before at 800x600, and by this
#     build at 800x600 (density 1), 1080p (2), 2160p (4) and 2160p held to density 1: start-up to
#     the first frame (from the program's start to the last line of its start-up log, written
#     as its first frame begins), the whole run (the first frame drawn at its size, read back and
#     handed over, and the program's end), the processor time and the peak memory, each against
#     the build before at 800x600.
#   frames (--frames): two seconds of part three at 30 frames a second less a capture of their
#     first frame alone, so the frames' own time: this build against the build before at 800x600
#     with 1 sample and at 2880x2160 with 4, and this build at 800x600 made to take the pictures
#     of density 4 (VANTREL_PICTURES=4, minified through their mipmaps) against density 1.
# usage: bench/pictures/cost.sh [--frames] [--before REV] [--rounds N] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
before=7545b85 rounds=9 build=build frames=0
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames=1 ;;
    --before) before=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: bench/pictures/cost.sh [--frames] [--before REV] [--rounds N] [BUILD_DIR]" >&2
        exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
show=$build/show
after=$show/vantrel-capture
[ -x "$after" ] || { echo "no $after: build first" >&2; exit 1; }
before_capture=$(bash "$root/bench/build-revision.sh" "$build" "$before" vantrel-capture)/show/vantrel-capture
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/capture/timing.sh"
ffmpeg_stand_in

# |program|capture options|VANTREL_PICTURES|to (ms), each in a run folder of its own, for its
# log; and the rows of the table: a configuration, the one it is set against, the row's label
from=0 fps=60
if [ "$frames" = 1 ]; then
  from=40000 fps=30
  configs=("|$before_capture|--size 800x600||42000" "|$after|--size 800x600||42000"
           "|$before_capture|--size 2880x2160 --aa 4||42000" "|$after|--size 2880x2160 --aa 4||42000"
           "|$after|--size 800x600|4|42000")
  pairs=("1 0 800x600, against before" "3 2 2160p, 4 samples, against before"
         "4 1 800x600, density 4 against 1")
else
  configs=("|$before_capture|--size 800x600||17" "|$after|--size 800x600||17"
           "|$after|--size 1080p||17" "|$after|--size 2160p||17" "|$after|--size 2160p|1|17")
  pairs=("0 0 before 800x600" "1 0 800x600" "2 0 1080p" "3 0 2160p" "4 0 2160p, density 1")
fi
for k in "${!configs[@]}"; do
  mkdir -p "$work/run$k"
  ln -s "$show/datas" "$show/quenvarde.ogg" "$work/run$k/"
done

capture() {  # K TO: one capture; prints "start-up whole processor peak-KiB"
  local program options pictures start end logged
  IFS='|' read -r _ program options pictures _ <<<"${configs[$1]}"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  (cd "$work/run$1" && PATH="$work/shim:$PATH" VANTREL_PICTURES=$pictures \
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$program" -o "$work/out.mp4" --fps "$fps" \
    --from "$from" --to "$2" $options >/dev/null 2>"$work/err") || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  logged=$(stat -c %.9Y "$work/run$1/_vtl_.log")
  read -r user system peak <"$work/time"
  awk -v s="$start" -v l="$logged" -v e="$end" -v u="$user" -v y="$system" -v p="$peak" \
    'BEGIN { printf "%.4f %.4f %.2f %d\n", l - s, e - s, u + y, p }'
}

echo "vantrel denser pictures' cost: $rounds rounds, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $before ($before_capture)"
: >"$work/figures"
n=${#configs[@]}
for round in $(seq 1 "$rounds"); do
  for j in $(seq 0 $((n - 1))); do
    k=$(((j + round - 1) % n))
    IFS='|' read -r _ _ _ _ to <<<"${configs[$k]}"
    if [ "$frames" = 1 ]; then
      read -r _ whole cpu _ < <(capture "$k" "$to")
      read -r _ first_whole first_cpu _ < <(capture "$k" $((from + 1000 / fps)))
      echo "$round $k $(awk -v a="$whole" -v b="$first_whole" -v c="$cpu" -v d="$first_cpu" \
        'BEGIN { print a - b, c - d }')" >>"$work/figures"
    else
      echo "$round $k $(capture "$k" "$to")" >>"$work/figures"
    fi
  done
done

echo
if [ "$frames" = 1 ]; then
  echo "the frames' own time (the stretch less its first frame), medians of the rounds (lowest-highest)"
  columns=(wall processor)
else
  echo "against the build before at 800x600, medians of the rounds' ratios (lowest-highest)"
  columns=("start-up" "whole run" processor "peak memory")
fi
printf '%-36s' capture
printf ' %21s' "${columns[@]}"
echo
for pair in "${pairs[@]}"; do
  read -r a b label <<<"$pair"
  printf '%-36s' "$label"
  awk -v a="$a" -v b="$b" -v columns=${#columns[@]} '
    { for (col = 3; col <= NF; col++) v[$2, col, $1] = $col; if ($1 > rounds) rounds = $1 }
    END {
      for (col = 3; col < 3 + columns; col++) {
        for (i = 1; i <= rounds; i++) r[i] = v[a, col, i] / v[b, col, i]
        for (i = 1; i <= rounds; i++) for (j = i + 1; j <= rounds; j++)
          if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
        m = rounds % 2 ? r[(rounds + 1) / 2] : (r[rounds / 2] + r[rounds / 2 + 1]) / 2
        printf " %21s", sprintf("%.2f (%.2f-%.2f)", m, r[1], r[rounds])
      }
      printf "\n"
    }' "$work/figures"
done
if [ "$frames" = 0 ]; then
  echo "start-up: from the program's start to its log's last line, as its first frame begins;"
  echo "whole run: to its end, the first frame drawn, read back and handed over"
fi
