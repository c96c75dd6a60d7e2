#!/usr/bin/env bash
# Where a captured frame's processor time goes: perf samples every thread of the capture and of
# the processes it starts (its segments, ffmpeg) and sorts them by thread and library into
# llvmpipe's drawing threads, the main thread's drawing, PNG compression (zlib) and PNG writing
# (libpng), copies (the read-back), the kernel, the show itself, and ffmpeg's x264, conversion
# and the rest; each as a share of the whole and as processor seconds a frame. Start-up and
# running ahead to --from are in it (a few per cent at 2160p).
# usage: bench/capture/shares.sh [--png | --video] [--size SIZE] [--aa N] [--from MS] [--to MS]
#        [--fps N] [--jobs N] [--before REV] [BUILD_DIR]
# --before REV measures that revision's capture (built once by bench/build-revision.sh) instead.
# Needs perf (Debian's linux-perf) and the right to sample: root, or perf_event_paranoid <= 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=png size=2160p aa=4 from=40000 to=42000 fps=60 jobs="" before="" build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --png) mode=png ;;
    --video) mode=video ;;
    --size) size=$2; shift ;;
    --aa) aa=$2; shift ;;
    --from) from=$2; shift ;;
    --to) to=$2; shift ;;
    --fps) fps=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --before) before=$2; shift ;;
    -*) sed -n '2,12p' "$0" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
command -v perf >/dev/null || { echo "no perf: install Debian's linux-perf" >&2; exit 1; }
build=$(cd "$build" && pwd)
show=$build/show
capture=$show/vantrel-capture
if [ -n "$before" ]; then
  capture=$(bash "$root/bench/build-revision.sh" "$build" "$before" vantrel-capture)/show/vantrel-capture
fi
[ -x "$capture" ] || { echo "no $capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-shares.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/capture/timing.sh"
frames=$(( (to * fps + 999) / 1000 - (from * fps + 999) / 1000 ))
output=(--png "$work/out")
[ "$mode" = video ] && output=(-o "$work/out.mp4")
# A revision from before the segments captures in one process and knows no --jobs.
[ -z "$jobs" ] || [ -n "$before" ] || output+=(--jobs "$jobs")

echo "vantrel capture, where a frame's time goes: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$capture ${output[*]/$work/...} --size $size --aa $aa --fps $fps --from $from --to $to: $frames frames"
(cd "$show" && timed perf perf record -q -F 499 -o "$work/perf.data" -- "$capture" \
  "${output[@]}" --size "$size" --aa "$aa" --fps "$fps" --from "$from" --to "$to" \
  --data "$show" >/dev/null 2>"$work/capture.err") || { cat "$work/capture.err" >&2; exit 1; }
grep -o 'in [0-9]* segments, [0-9]* at once' "$work/capture.err" || echo "one process"
echo "wall $(wall perf) s, processor $(cpu perf) s, $(awk -v c="$(cpu perf)" -v w="$(wall perf)" 'BEGIN { printf "%.1f", c / w }') cores busy (perf's own time in it)"

perf report -i "$work/perf.data" --sort comm,dso --stdio --no-children -g none 2>/dev/null |
  awk -v cpu="$(cpu perf)" -v frames="$frames" '
    /^#/ || NF < 3 { next }
    {
      share = $1; sub(/%/, "", share); comm = $2; dso = $3
      if (comm ~ /^llvmpipe/) what = "llvmpipe: drawing threads"
      else if (comm ~ /^vantrel-captur/) {
        if (dso ~ /^libz\./) what = "main thread: PNG compression (zlib)"
        else if (dso ~ /^libpng/) what = "main thread: PNG filter and writing (libpng)"
        else if (dso ~ /swrast|gallium|JIT|LLVM|glapi|libGL|libEGL/) what = "main thread: drawing (llvmpipe on the main thread, shader compiles)"
        else if (dso ~ /^libc\./) what = "main thread: copies (read-back, framing)"
        else if (dso ~ /kernel/) what = "main thread: kernel (page faults, waking threads, writes)"
        else what = "main thread: the show, its scenes and music"
      } else if (dso ~ /x264/) what = "ffmpeg: x264"
      else if (dso ~ /swscale|avfilter/) what = "ffmpeg: flip and conversion to yuv420p"
      else if (comm ~ /ffmpeg|^x264|^av:/ || dso ~ /libav/) what = "ffmpeg: the rest (pipes, AAC, muxing)"
      else what = "other (" comm ")"
      total[what] += share
    }
    END {
      for (what in total)
        printf "%-66s %6.1f%% %12.4f\n", what, total[what], total[what] / 100 * cpu / frames
    }' | sort | { printf '%-66s %7s %12s\n' "" "share" "CPU s/frame"; cat; }
