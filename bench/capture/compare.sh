#!/usr/bin/env bash
# Whole-show captures of this build against an earlier revision's, side by side in one run, the
# two taking turns: the wall and processor time of a PNG capture at 10 frames a second, the hash
# of its frames (which must be equal: the same picture, byte for byte), and with --video the
# wall time and the size of the whole show as a video at 60 frames a second (`make video`'s
# capture).
# usage: bench/capture/compare.sh [--video] [--before REV] [--rounds N] [BUILD_DIR]
# REV defaults to 8f8b021 (see bench/window/run.sh); it is built once by bench/build-revision.sh.
# Needs free disk: about 1 GB a PNG capture.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
video=0 before=8f8b021 rounds=1 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --video) video=1 ;;
    --before) before=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: bench/capture/compare.sh [--video] [--before REV] [--rounds N] [BUILD_DIR]" >&2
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
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/capture/timing.sh"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "vantrel capture comparison: the whole show, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $before ($before_capture)"
echo "after:  $after"

# png NAME PROGRAM: a PNG capture at 10 fps; prints its hash.
png() {
  rm -rf "$work/png"
  (cd "$show" && timed "$1" "$2" --png "$work/png" --fps 10 --data "$show" >/dev/null 2>"$work/$1.err") ||
    { cat "$work/$1.err" >&2; exit 1; }
  cat "$work/png"/frame_*.png | sha256sum | cut -d' ' -f1
}
video() {
  (cd "$show" && timed "$1" "$2" -o "$work/$1.mp4" --data "$show" >/dev/null 2>"$work/$1.err") ||
    { cat "$work/$1.err" >&2; exit 1; }
  stat -c %s "$work/$1.mp4" >"$work/$1.size"
  rm -f "$work/$1.mp4"
}

printf '%-6s %-22s %14s %14s %10s\n' round capture "before wall s" "after wall s" "a/b wall"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    hb=$(png png_before "$before_capture"); ha=$(png png_after "$after")
  else
    ha=$(png png_after "$after"); hb=$(png png_before "$before_capture")
  fi
  printf '%-6s %-22s %14s %14s %10s\n' "$round" "PNG, 10 fps" "$(wall png_before)" \
    "$(wall png_after)" "$(ratio "$(wall png_after)" "$(wall png_before)")"
  printf '%-6s %-22s %14s %14s %10s\n' "" "  processor s" "$(cpu png_before)" "$(cpu png_after)" \
    "$(ratio "$(cpu png_after)" "$(cpu png_before)")"
  echo "       frames' sha256: before $hb"
  echo "                       after  $ha"
  [ "$hb" = "$ha" ] && echo "       the same frames" || echo "       THE FRAMES DIFFER"
  if [ "$video" = 1 ]; then
    if [ $((round % 2)) = 1 ]; then
      video video_before "$before_capture"; video video_after "$after"
    else
      video video_after "$after"; video video_before "$before_capture"
    fi
    printf '%-6s %-22s %14s %14s %10s\n' "" "video, 60 fps" "$(wall video_before)" \
      "$(wall video_after)" "$(ratio "$(wall video_after)" "$(wall video_before)")"
    printf '%-6s %-22s %14s %14s %10s\n' "" "  processor s" "$(cpu video_before)" \
      "$(cpu video_after)" "$(ratio "$(cpu video_after)" "$(cpu video_before)")"
    printf '%-6s %-22s %14s %14s %10s\n' "" "  bytes" "$(cat "$work/video_before.size")" \
      "$(cat "$work/video_after.size")" \
      "$(ratio "$(cat "$work/video_after.size")" "$(cat "$work/video_before.size")")"
  fi
done
