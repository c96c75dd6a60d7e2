#!/usr/bin/env bash
# Capture benchmark: the whole show (or the first TO milliseconds) at 60 fps, measured three
# ways side by side in one run:
#   capture   vantrel-capture with the real ffmpeg, rendering and encoding together;
#   render    the same capture with an ffmpeg stand-in that only stores the raw frames and sound,
#             which gives the rendering, read-back and piping cost, and the encoder's input;
#   encode    the very same ffmpeg command, reading those stored frames and sound from files.
# Reports capture / show time (must be below 1.0) and capture / encode (aim: below 1.3).
# usage: bench/capture/run.sh [BUILD_DIR] [TO_MS] [PRESET]   (needs free disk: 1.9 MB per frame)
# PRESET is the capture's --preset (default: the capture's own default).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
to=${2:-103000}
preset=()
[ -z "${3:-}" ] || preset=(--preset "$3")
fps=60
show="$build/show"
capture="$show/vantrel-capture"
[ -x "$capture" ] || { echo "no $capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-capture.XXXXXX")
trap 'rm -rf "$work"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

# The stand-in: records its arguments, stores both pipes, and leaves an output file.
mkdir -p "$work/shim"
cat >"$work/shim/ffmpeg" <<SHIM
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$work/args"
cat <&3 >"$work/audio.raw" &
cat >"$work/video.raw"
wait
: >"\${@: -1}"
SHIM
chmod +x "$work/shim/ffmpeg"

cd "$show"
echo "vantrel capture benchmark: first $to ms at $fps fps, preset ${3:-default}, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

timed capture "$capture" -o "$work/show.mp4" --to "$to" --fps "$fps" "${preset[@]}" >/dev/null \
  2>"$work/capture.err" || { cat "$work/capture.err" >&2; exit 1; }
PATH="$work/shim:$PATH" timed render "$capture" -o "$work/raw.mp4" --to "$to" --fps "$fps" "${preset[@]}" \
  >/dev/null 2>"$work/render.err" || { cat "$work/render.err" >&2; exit 1; }

mapfile -t args <"$work/args"
for i in "${!args[@]}"; do
  case "${args[$i]}" in
    pipe:0) args[$i]="$work/video.raw" ;;
    pipe:3) args[$i]="$work/audio.raw" ;;
  esac
done
args[$((${#args[@]} - 1))]="$work/encoded.mp4"
timed encode ffmpeg "${args[@]:1}" </dev/null
capture_time=$(wall capture)
encode_time=$(wall encode)

frames=$(( (to * fps + 999) / 1000 ))
seconds=$(awk -v t="$to" 'BEGIN { print t / 1000 }')
printf 'frames                 %d (%s s of show)\n' "$frames" "$seconds"
printf '                       wall s   cpu s (user+system, all threads and ffmpeg)\n'
printf 'capture                %6.2f  %6.2f  (%.1f frames per second)\n' "$capture_time" \
  "$(cpu capture)" "$(ratio "$frames" "$capture_time")"
printf 'render only            %6.2f  %6.2f  (rendering, read-back, pipes; no encoding)\n' \
  "$(wall render)" "$(cpu render)"
printf 'encode from file       %6.2f  %6.2f  (the same ffmpeg command on the stored input)\n' \
  "$encode_time" "$(cpu encode)"
printf 'capture / show time    %s (required < 1.0, aim 0.5)\n' "$(ratio "$capture_time" "$seconds")"
printf 'capture / encode       %s (aim < 1.3)\n' "$(ratio "$capture_time" "$encode_time")"
printf 'render only / show     %s (the floor that encoding adds to)\n' \
  "$(ratio "$(wall render)" "$seconds")"
printf 'video size             %s bytes\n' "$(stat -c %s "$work/show.mp4")"
