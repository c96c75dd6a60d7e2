#!/usr/bin/env bash
# Sharpness benchmark: one frame from each part of the show, captured headless four ways, and
# each picture's PSNR against the finest of them:
#   reference  --size 2880x2160 --aa 4, averaged down 2x2 to 1440x1080;
#   scaled     the 800x600 frame, scaled up bilinearly to 1440x1080 as the window shows it;
#   native     --size 1440x1080;
#   aa 4       --size 1440x1080 --aa 4.
# Over the whole frame and over its edges (the steepest tenth of the reference's gradient).
# usage: bench/sharpness/run.sh [BUILD_DIR] [KEEP_DIR]   (KEEP_DIR keeps the frames)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
show="$build/show"
capture="$show/vantrel-capture"
measure="$build/bench/sharpness"
[ -x "$capture" ] && [ -x "$measure" ] || { echo "no $capture or $measure: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-sharpness.XXXXXX")
trap 'rm -rf "$work"' EXIT
keep=${2:-}

# Play times with detail on screen, one in each part.
times=(6000 20000 40000 64000 80000 90000)
fps=10
# kind and its capture options
kinds=("low" "native --size 1440x1080" "aa4 --size 1440x1080 --aa 4"
       "reference --size 2880x2160 --aa 4")

echo "vantrel sharpness benchmark: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
args=()
part=1
for ms in "${times[@]}"; do
  for entry in "${kinds[@]}"; do
    read -r kind options <<<"$entry"
    frames="$work/$part-$kind"
    # shellcheck disable=SC2086
    if ! "$capture" --png "$frames" --fps "$fps" --from "$ms" --to $((ms + 1000 / fps)) \
      --data "$show" $options >/dev/null 2>"$work/capture.err"; then
      cat "$work/capture.err" >&2
      echo "the capture of part $part ($kind) failed" >&2
      exit 1
    fi
    mv "$frames/$(printf 'frame_%06d.png' $((ms * fps / 1000)))" "$work/$part-$kind.png"
  done
  args+=("part$part@${ms}ms" "$work/$part-reference.png" "$work/$part-low.png"
         "$work/$part-native.png" "$work/$part-aa4.png")
  part=$((part + 1))
done
"$measure" "${args[@]}"
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work"/*.png "$keep"/
  echo "frames kept in $keep"
fi
