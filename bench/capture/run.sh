#!/usr/bin/env bash
# Capture benchmark: the whole show (or the first TO milliseconds) at 60 fps, measured three
# ways side by side in one run:
#   capture   vantrel-capture with the real ffmpeg, rendering and encoding together;
#   render    the same capture with an ffmpeg stand-in that only stores the raw frames and sound,
#             which gives the rendering, read-back and piping cost, and the encoder's input;
#   encode    the very same ffmpeg command, reading those stored frames and sound from files.
# Reports capture / show time (must be below 1.0) and capture / encode (aim: below 1.3).
# usage: bench/capture/run.sh [BUILD_DIR] [TO_MS]      (needs free disk: 1.9 MB per frame)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
to=${2:-103000}
fps=60
show="$build/show"
capture="$show/vantrel-capture"
[ -x "$capture" ] || { echo "no $capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-capture.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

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
echo "vantrel capture benchmark: first $to ms at $fps fps, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

start=$(now)
"$capture" -o "$work/show.mp4" --to "$to" --fps "$fps" >/dev/null 2>"$work/capture.err" ||
  { cat "$work/capture.err" >&2; exit 1; }
capture_time=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')

start=$(now)
PATH="$work/shim:$PATH" "$capture" -o "$work/raw.mp4" --to "$to" --fps "$fps" >/dev/null \
  2>"$work/render.err" || { cat "$work/render.err" >&2; exit 1; }
render_time=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')

mapfile -t args <"$work/args"
for i in "${!args[@]}"; do
  case "${args[$i]}" in
    pipe:0) args[$i]="$work/video.raw" ;;
    pipe:3) args[$i]="$work/audio.raw" ;;
  esac
done
args[$((${#args[@]} - 1))]="$work/encoded.mp4"
start=$(now)
ffmpeg "${args[@]:1}" </dev/null
encode_time=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')

frames=$(( (to * fps + 999) / 1000 ))
seconds=$(awk -v t="$to" 'BEGIN { print t / 1000 }')
printf 'frames                 %d (%s s of show)\n' "$frames" "$seconds"
printf 'capture wall time      %.2f s (%.1f fps)\n' "$capture_time" "$(ratio "$frames" "$capture_time")"
printf 'render only            %.2f s (rendering, read-back and pipes, no encoding)\n' "$render_time"
printf 'encode from file       %.2f s (the same ffmpeg command on the stored frames)\n' "$encode_time"
printf 'capture / show time    %s (required < 1.0, aim 0.5)\n' "$(ratio "$capture_time" "$seconds")"
printf 'capture / encode       %s (aim < 1.3)\n' "$(ratio "$capture_time" "$encode_time")"
printf 'video size             %s bytes\n' "$(stat -c %s "$work/show.mp4")"
