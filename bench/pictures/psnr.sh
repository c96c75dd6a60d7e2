#!/usr/bin/env bash
# How close the show's frames come to frames whose pictures are painted at density 8, at 1080p
# (drawn 1440x1080) and 2160p (2880x2160) with 4 samples, one frame in each part: the shipped
# frames (the density the size takes: 2 and 4) and the frames with the pictures of density 1
# (VANTREL_PICTURES=1), each as PSNR in dB against the reference, over the whole frame and over
# its edges (the tenth of the pixels with the steepest gradient in the reference). The reference
# plays a copy of the run folder whose datas/4x/ holds the pictures baked at density 8
# (bake_pictures --density 8), with VANTREL_PICTURES=4.
# usage: bench/pictures/psnr.sh [BUILD_DIR] [KEEP_DIR]   (KEEP_DIR keeps the frames)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
keep=${2:-}
show=$build/show
capture=$show/vantrel-capture
measure=$build/bench/sharpness
bake=$build/tools/bake.dir/pictures/bake_pictures
for tool in "$capture" "$measure" "$bake"; do
  [ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The run folder with density 8 where density 4 was.
fine=$work/fine
mkdir -p "$fine/datas/4x"
for entry in "$show/datas"/*; do
  [ "$(basename "$entry")" = 4x ] || ln -s "$entry" "$fine/datas/"
done
ln -s "$show/quenvarde.ogg" "$fine/"
echo "baking the pictures at density 8"
"$bake" --density 8 "$fine/datas/4x"

times=(6000 20000 40000 64000 80000 90000)
fps=10
echo "vantrel pictures' PSNR: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
frame() {  # NAME DATA PICTURES SIZE MS: one frame, as $work/NAME.png
  local frames=$work/frames
  rm -rf "$frames"
  VANTREL_PICTURES=$3 "$capture" --png "$frames" --fps "$fps" --from "$5" --to $(($5 + 1000 / fps)) \
    --data "$2" --size "$4" --aa 4 >/dev/null 2>"$work/capture.err" ||
    { cat "$work/capture.err" >&2; echo "the capture of $1 failed" >&2; exit 1; }
  mv "$frames/$(printf 'frame_%06d.png' $(($5 * fps / 1000)))" "$work/$1.png"
}
printf '%-10s %-14s %-6s %9s %9s %9s\n' size frame where density1 shipped gain
for size in 1440x1080 2880x2160; do
  part=1
  for ms in "${times[@]}"; do
    name=$size-$part
    frame "$name-fine" "$fine" 4 "$size" "$ms"
    frame "$name-shipped" "$show" "" "$size" "$ms"
    frame "$name-one" "$show" 1 "$size" "$ms"
    figures=$("$measure" --psnr "$work/$name-fine.png" "$work/$name-one.png" "$work/$name-shipped.png")
    read -r one_whole one_edges shipped_whole shipped_edges <<<"$(echo $figures)"
    label="part$part@${ms}ms"
    awk -v s="$size" -v l="$label" -v a="$one_whole" -v b="$shipped_whole" \
      'BEGIN { printf "%-10s %-14s %-6s %9.2f %9.2f %+9.2f\n", s, l, "whole", a, b, b - a }'
    awk -v a="$one_edges" -v b="$shipped_edges" \
      'BEGIN { printf "%-10s %-14s %-6s %9.2f %9.2f %+9.2f\n", "", "", "edges", a, b, b - a }'
    part=$((part + 1))
  done
done
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work"/*.png "$keep"/
  echo "frames kept in $keep"
fi
