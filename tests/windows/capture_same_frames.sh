#!/usr/bin/env bash
# usage: capture_same_frames.sh ZIP LINUX_CAPTURE (on an X server: DISPLAY set)
# vantrel-capture.exe from the zip, under Wine 8 in a prefix of its own, writes the same PNG
# frames, byte for byte, as the Linux capture (LINUX_CAPTURE, run in its own run folder) for a
# stretch of every part and across two cuts, at 800x600 and at 1080p with 4 samples a pixel.
# Both draw with Mesa's llvmpipe: Wine's OpenGL goes through GLX to the same renderer. Asked for
# a video, the Windows capture answers with exit code 4 and ffmpeg's command for the frames; on
# a renderer without framebuffer objects, with exit code 6 and the reason, leaving no folder.
# Started from another folder, it finds its run folder beside itself, and prints none of the
# show's own lines.
# Skipped (77) where Wine is not installed.
set -u
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_begin
zip=$1 linux_capture=$2
linux_show=$(dirname "$linux_capture")
linux_pids=() wine_pids=()
cleanup() {
  for pid in "${linux_pids[@]}" "${wine_pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wine_prefix_end
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$folder/run/frames" "$folder/linux"
cd "$folder/run" || exit 1
wine_unzip "$zip" . || fail "the zip cannot be unpacked"
wine_prefix_make || fail "wineboot could not make the prefix"

# name, from and to (ms of play time): three frames each at 10 fps. The cuts' stretches hold the
# frame at exactly 10000 and 86000 ms, which draws nothing and shows the frame before it.
stretches=(
  "part1 4000 4300"
  "cut1-2 9900 10200"
  "part3 40000 40300"
  "part4 60000 60300"
  "part5 80000 80300"
  "cut5-6 85900 86200"
  "part6 95000 95300"
)
sizes=("800x600:" "1080p-aa4:--size 1080p --aa 4")

# Every stretch of a size at once, on Linux and under Wine: the captures are independent.
for size in "${sizes[@]}"; do
  size_name=${size%%:*}
  read -r -a size_options <<<"${size#*:}"
  linux_pids=() wine_pids=()
  for stretch in "${stretches[@]}"; do
    read -r name from to <<<"$stretch"
    case=$size_name-$name
    options=(--fps 10 --from "$from" --to "$to" "${size_options[@]}")
    (cd "$linux_show" && exec "$linux_capture" --png "$folder/linux/$case" "${options[@]}" \
      --data . >"$folder/linux-$case.out" 2>&1) &
    linux_pids+=($!)
    "$wine" ./vantrel-capture.exe --png "frames\\$case" "${options[@]}" \
      >"$folder/wine-$case.out" 2>&1 &
    wine_pids+=($!)
  done
  for i in "${!stretches[@]}"; do
    read -r name from to <<<"${stretches[$i]}"
    case=$size_name-$name
    wait "${linux_pids[$i]}" ||
      { tail -n 5 "$folder/linux-$case.out"; fail "$case: the Linux capture failed"; }
    wait "${wine_pids[$i]}" ||
      { tail -n 5 "$folder/wine-$case.out"; fail "$case: vantrel-capture.exe failed"; }
    linux_frames=$(cd "$folder/linux/$case" && ls)
    wine_frames=$(cd "frames/$case" && ls)
    [ "$(wc -w <<<"$linux_frames")" -eq 3 ] || fail "$case: the Linux capture wrote $linux_frames"
    [ "$wine_frames" = "$linux_frames" ] ||
      fail "$case: other frames under Wine: $(tr '\n' ' ' <<<"$wine_frames")"
    for frame in $linux_frames; do
      cmp -s "$folder/linux/$case/$frame" "frames/$case/$frame" ||
        fail "$case: $frame differs between Linux and Wine"
    done
    hash=$(cd "frames/$case" && cat frame_*.png | sha256sum | cut -d' ' -f1)
    echo "$case ($from-$to ms): $(tr '\n' ' ' <<<"$linux_frames")the same, sha256 $hash"
  done
done

# Started from another folder, the capture finds its run folder beside itself: the same frames.
(cd "$folder" && "$wine" run/vantrel-capture.exe --png "elsewhere" --fps 10 --from 40000 \
  --to 40300 >"$folder/elsewhere.out" 2>&1) ||
  { tail -n 5 "$folder/elsewhere.out"; fail "started from another folder, the capture failed"; }
for frame in $(cd "$folder/linux/800x600-part3" && ls); do
  cmp -s "$folder/linux/800x600-part3/$frame" "$folder/elsewhere/$frame" ||
    fail "started from another folder: $frame differs"
done
# What the show prints is not the capture's: no status line among its own.
grep -q 'pos ' "$folder/elsewhere.out" && { cat "$folder/elsewhere.out"; fail "the show's lines in the capture's"; }

# A video asked for: no encoder on Windows, the exit code of "no ffmpeg" and how to make one.
"$wine" ./vantrel-capture.exe -o show.mp4 --fps 30 --from 2000 >"$folder/video.out" 2>&1
code=$?
[ "$code" -eq 4 ] || fail "-o ended with exit code $code, not 4"
tr -d '\r' <"$folder/video.out" | grep -q -- '-framerate 30 -start_number 60 -i frames\\frame_%06d.png' ||
  { cat "$folder/video.out"; fail "-o does not say how ffmpeg makes the video from the frames"; }
[ ! -e show.mp4 ] || fail "-o left a file show.mp4"
# A renderer without framebuffer objects, as Windows' own "GDI Generic" is (Mesa told to be
# OpenGL 2.1 without them): exit code 6 and the reason, no crash.
MESA_GL_VERSION_OVERRIDE=2.1 MESA_EXTENSION_OVERRIDE=-GL_ARB_framebuffer_object \
  "$wine" ./vantrel-capture.exe --png "frames\\old" --to 300 >"$folder/old.out" 2>&1
code=$?
[ "$code" -eq 6 ] || { tail -n 5 "$folder/old.out"; fail "without framebuffer objects the exit code was $code, not 6"; }
grep -q 'offers no framebuffer objects' "$folder/old.out" ||
  { tail -n 5 "$folder/old.out"; fail "without framebuffer objects the reason was not given"; }
[ ! -e frames/old ] || fail "the failed capture left its folder frames\\old"
echo "PASS"
