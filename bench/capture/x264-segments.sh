#!/usr/bin/env bash
# Which x264 settings encode a stretch in segments to the bytes of one encoder, and what they cost:
# the PNG frames of a few stretches of the show (parts two, three, four and six, 60 fps) are
# encoded whole and in two halves, joined by the concat demuxer as the capture joins them, for
# each preset and rate control; it prints the size and the PSNR against the frames (RGB, after
# yuv420p) of the whole, and whether the halves joined code every frame as the whole does, byte for
# byte.
# usage: bench/capture/x264-segments.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
show=$build/show
[ -x "$show/vantrel-capture" ] || { echo "no $show/vantrel-capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-x264.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "x264 in segments: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for at in 20000 40000 64000 90000; do
  (cd "$show" && ./vantrel-capture --png "$work/f" --fps 60 --from "$at" --to $((at + 2000)) \
    --jobs 1 >/dev/null 2>&1)
done
mkdir "$work/seq"
i=0
for frame in "$work"/f/frame_*.png; do
  ln -s "$frame" "$work/seq/$(printf %06d "$i").png"
  i=$((i + 1))
done
half=$((i / 2))
echo "$i frames; halves of $half frames, the second starting at an even keyframe"

# encode NAME FIRST COUNT SETTINGS...: frames FIRST.. of the sequence to NAME.mp4, video alone
encode() {
  local name=$1 first=$2 count=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -y -framerate 60 -start_number "$first" \
    -i "$work/seq/%06d.png" -frames:v "$count" -c:v libx264 "$@" \
    -bsf:v filter_units=remove_types=6 -pix_fmt yuv420p -f mp4 "$work/$name.mp4"
}
psnr() {
  ffmpeg -nostdin -hide_banner -i "$work/$1.mp4" -framerate 60 -i "$work/seq/%06d.png" -lavfi \
    "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    grep -o 'average:[0-9.]*' | cut -d: -f2
}
printf '%-44s %10s %8s %s\n' settings bytes PSNR "halves joined"
while IFS='|' read -r label settings; do
  read -r -a words <<<"$settings"
  encode whole 0 "$i" "${words[@]}"
  encode a 0 "$half" "${words[@]}"
  encode b "$half" $((i - half)) "${words[@]}"
  printf "file 'a.mp4'\nfile 'b.mp4'\n" >"$work/list.txt"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -auto_convert 0 -i "$work/list.txt" \
    -c copy -f mp4 "$work/joined.mp4"
  # The coded frames, as a player reads them: the containers' own bytes differ where one was
  # written by the encoder and the other copied (the capture copies both).
  for file in whole joined; do
    ffmpeg -nostdin -loglevel error -i "$work/$file.mp4" -c copy -f h264 - | sha256sum >"$work/$file.sum"
  done
  same=$(cmp -s "$work/whole.sum" "$work/joined.sum" && echo "the same bytes" || echo "other bytes")
  printf '%-44s %10s %8s %s\n' "$label" "$(stat -c %s "$work/whole.mp4")" "$(psnr whole)" "$same"
done <<'EOF'
ultrafast, crf 18 (x264's own keyframes)|-preset ultrafast -crf 18 -threads 4
ultrafast, crf 18, keyframe every 30|-preset ultrafast -crf 18 -g 30 -keyint_min 30 -sc_threshold 0 -threads 4
ultrafast, qp 20, keyframe every 30|-preset ultrafast -qp 20 -g 30 -keyint_min 30 -sc_threshold 0 -threads 4
ultrafast, qp 19, keyframe every 60|-preset ultrafast -qp 19 -g 60 -keyint_min 60 -sc_threshold 0 -threads 4
superfast, qp 20, keyframe every 30|-preset superfast -qp 20 -g 30 -keyint_min 30 -sc_threshold 0 -threads 4
veryfast, qp 20, keyframe every 30|-preset veryfast -qp 20 -g 30 -keyint_min 30 -sc_threshold 0 -threads 4
EOF
