#!/usr/bin/env bash
# Writes BUILD/preview/: a contact sheet of the fourteen pictures as the show's loader sees them,
# a spectrogram of the music with the show's window times marked, and a frame from the middle of
# each part, rendered headless, and parts.png, the six of them on one sheet; and sharpness.png,
# crops of two frames drawn at 800x600 and scaled up, drawn at 1440x1080, and with 4 samples,
# side by side; and pictures-2160p.png, crops at 1:1 of frames drawn at 2880x2160 with 4 samples,
# with the pictures painted for 800x600 beside those the show takes at that size.
# Usage: preview.sh [BUILD]
set -euo pipefail

build=${1:-build}
show="$build/show"
out="$build/preview"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

note() { echo "preview: $*"; }

# --- Contact sheet ---------------------------------------------------------------------------
tga2png="$build/tools/tga2png"
[ -d "$tga2png" ] && tga2png="$tga2png/tga2png"
if [ ! -x "$tga2png" ]; then
  note "no tga2png at $tga2png: build the project first"
  exit 1
fi
# stem, cell x, cell y, cell width, cell height (cells of 256 pixels)
sheet=(
  "bgd_m 0 0 2 1" "bgd_g 2 0 2 1"
  "bgd_b 0 1 2 1" "cache 2 1 1 1" "particle1 3 1 1 1"
  "rays 0 2 1 1" "korvuD 1 2 1 1" "korvuB 2 2 1 1" "korvuC 3 2 1 1"
  "korvua 0 3 1 1" "tlife 1 3 1 1" "start 2 3 1 1" "end 3 3 1 1"
  "font 0 4 1 1"
)
inputs=(-f lavfi -i "color=c=0x1c1c22:s=1024x1280")
graph=""
last="0:v"
n=1
for entry in "${sheet[@]}"; do
  read -r stem cx cy cw ch <<<"$entry"
  "$tga2png" --texture "$show/datas/$stem.tga" "$work/$stem.png"
  inputs+=(-i "$work/$stem.png")
  w=$((cw * 256 - 8)); h=$((ch * 256 - 8)); x=$((cx * 256 + 4)); y=$((cy * 256 + 4))
  graph+="[$n:v]scale=$w:$h,format=rgba,drawtext=fontfile=$font:text=$stem:x=6:y=h-th-6:fontsize=15:fontcolor=white@0.85:box=1:boxcolor=black@0.5[p$n];"
  graph+="[$last][p$n]overlay=$x:$y:format=auto[s$n];"
  last="s$n"
  n=$((n + 1))
done
ffmpeg -v error -y "${inputs[@]}" -filter_complex "${graph%;}" -map "[$last]" -frames:v 1 "$out/pictures.png"
note "wrote $out/pictures.png"

# --- Spectrogram -----------------------------------------------------------------------------
music="$show/quenvarde.ogg"
if [ -f "$music" ]; then
  width=1400
  duration=$(soxi -D "$music")
  sox "$music" -n remix - rate 16k spectrogram -r -x "$width" -y 400 -z 90 -o "$work/spectrum.png"
  marks=""
  for ms in 10000 29000 52000 75000 86000 103000; do
    x=$(awk -v ms="$ms" -v d="$duration" -v w="$width" 'BEGIN { printf "%d", ms / 1000 / d * w }')
    marks+="drawbox=x=$x:y=0:w=2:h=ih:color=white@0.8:t=fill,"
    label_x=$((x + 4)); [ $((x + 60)) -gt "$width" ] && label_x=$((x - 50))
    marks+="drawtext=fontfile=$font:text=$((ms / 1000)) s:x=$label_x:y=4:fontsize=14:fontcolor=white,"
  done
  ffmpeg -v error -y -i "$work/spectrum.png" -vf "${marks%,}" -frames:v 1 "$out/music.png"
  note "wrote $out/music.png (8 kHz at the top, window times marked)"
else
  note "no $music yet: the music is not baked, so no spectrogram"
fi

# --- A frame from the middle of each part ----------------------------------------------------
# One short capture per part: each runs ahead to its frame without drawing the frames before it.
capture="$show/vantrel-capture"
if [ -x "$capture" ]; then
  fps=10
  middles=(5000 19500 40500 63500 80500 94500)
  part=1
  for ms in "${middles[@]}"; do
    frames="$work/frames$part"
    if ! "$capture" --png "$frames" --fps "$fps" --from "$ms" --to $((ms + 1000 / fps)) \
      --data "$show" >/dev/null 2>"$work/capture.err"; then
      cat "$work/capture.err" >&2
      note "the capture failed: no frame of part $part"
      exit 1
    fi
    cp "$frames/$(printf 'frame_%06d.png' $((ms * fps / 1000)))" "$out/part$part.png"
    note "wrote $out/part$part.png (play time $ms ms)"
    part=$((part + 1))
  done
  # The six frames on one sheet, half size, three by two, each named by its part.
  inputs=()
  graph=""
  for part in 1 2 3 4 5 6; do
    inputs+=(-i "$out/part$part.png")
    graph+="[$((part - 1)):v]scale=400:300,drawtext=fontfile=$font:text=part $part:x=8:y=h-th-8:"
    graph+="fontsize=16:fontcolor=white@0.9:box=1:boxcolor=black@0.6:boxborderw=3,"
    graph+="pad=404:304:2:2:color=0x1c1c22[f$part];"
  done
  graph+="[f1][f2][f3]hstack=inputs=3[top];[f4][f5][f6]hstack=inputs=3[bottom];"
  graph+="[top][bottom]vstack=inputs=2"
  ffmpeg -v error -y "${inputs[@]}" -filter_complex "$graph" -frames:v 1 "$out/parts.png"
  note "wrote $out/parts.png (the six frames on one sheet)"
else
  note "no $capture yet: no frames of the parts"
fi

# --- Sharp at any size -----------------------------------------------------------------------
# Crops of the same frames side by side: drawn at 800x600 and scaled up to 1440x1080 as the
# window scales it, drawn at 1440x1080, and drawn at 1440x1080 with 4 samples; each crop shown
# twice as large, pixel for pixel, so that the steps of an edge can be seen.
sharpness="$build/bench/sharpness"
if [ -x "$capture" ] && [ -x "$sharpness" ]; then
  # play time, crop's left and top in the 1440x1080 frame (crops of 300x225)
  crops=("40000 560 300" "80000 1050 380")
  kinds=("low" "native --size 1440x1080" "aa4 --size 1440x1080 --aa 4")
  labels=("800x600, scaled up" "drawn at 1440x1080" "1440x1080, 4 samples")
  inputs=()
  graph=""
  row=0
  for crop in "${crops[@]}"; do
    read -r ms x y <<<"$crop"
    column=0
    for entry in "${kinds[@]}"; do
      read -r kind options <<<"$entry"
      frames="$work/sharp-$ms-$kind"
      # shellcheck disable=SC2086
      if ! "$capture" --png "$frames" --fps 10 --from "$ms" --to $((ms + 100)) --data "$show" \
        $options >/dev/null 2>"$work/capture.err"; then
        cat "$work/capture.err" >&2
        note "the capture failed: no side-by-side picture"
        exit 1
      fi
      frame="$frames/$(printf 'frame_%06d.png' $((ms / 100)))"
      if [ "$kind" = low ]; then
        "$sharpness" --scale-up "$frame" 1440x1080 "$work/sharp-$ms-scaled.png"
        frame="$work/sharp-$ms-scaled.png"
      fi
      n=$((row * 3 + column))
      inputs+=(-i "$frame")
      graph+="[$n:v]crop=300:225:$x:$y,scale=600:450:flags=neighbor,"
      graph+="drawtext=fontfile=$font:text='${labels[$column]}, $((ms / 1000)) s':x=8:y=h-th-8:"
      graph+="fontsize=18:fontcolor=white@0.9:box=1:boxcolor=black@0.6:boxborderw=4,"
      graph+="pad=604:454:2:2:color=0x1c1c22[c$n];"
      column=$((column + 1))
    done
    graph+="[c$((row * 3))][c$((row * 3 + 1))][c$((row * 3 + 2))]hstack=inputs=3[r$row];"
    row=$((row + 1))
  done
  graph+="[r0][r1]vstack=inputs=2,pad=iw+4:ih+4:2:2:color=0x1c1c22"
  ffmpeg -v error -y "${inputs[@]}" -filter_complex "$graph" -frames:v 1 "$out/sharpness.png"
  note "wrote $out/sharpness.png (800x600 scaled up, native 1440x1080, and with 4 samples)"
else
  note "no $sharpness yet: no side-by-side picture of the sizes"
fi

# --- The pictures at 2160p -------------------------------------------------------------------
# Crops at 1:1 of frames drawn at 2880x2160 with 4 samples: a sigil, the astrolabe, the title
# and the credits, on the left with the pictures of density 1 (VANTREL_PICTURES=1), on the right
# with those the show takes at that size, so that a change of look is seen.
if [ -x "$capture" ]; then
  # play time, crop's left and top (crops of 480x360), what it shows
  crops=("40000 624 900 a sigil" "40000 1700 700 the astrolabe" "6000 900 1100 the title"
         "94500 880 1000 the credits")
  inputs=()
  graph=""
  n=0
  for density in 1 shipped; do
    for ms in 6000 40000 94500; do
      frames="$work/dense-$density-$ms"
      [ -d "$frames" ] && continue
      pictures=$density
      [ "$density" = shipped ] && pictures=
      if ! VANTREL_PICTURES=$pictures "$capture" --png "$frames" --fps 10 --from "$ms"         --to $((ms + 100)) --data "$show" --size 2880x2160 --aa 4 >/dev/null 2>"$work/capture.err"; then
        cat "$work/capture.err" >&2
        note "the capture failed: no crops of the pictures at 2160p"
        exit 1
      fi
    done
  done
  row=0
  for crop in "${crops[@]}"; do
    read -r ms x y what <<<"$crop"
    for density in 1 shipped; do
      label="pictures of density 1"
      [ "$density" = shipped ] && label="pictures as shipped"
      inputs+=(-i "$work/dense-$density-$ms/$(printf 'frame_%06d.png' $((ms / 100)))")
      graph+="[$n:v]crop=480:360:$x:$y,"
      graph+="drawtext=fontfile=$font:text='$what, $label':x=8:y=h-th-8:"
      graph+="fontsize=16:fontcolor=white@0.9:box=1:boxcolor=black@0.6:boxborderw=4,"
      graph+="pad=484:364:2:2:color=0x1c1c22[c$n];"
      n=$((n + 1))
    done
    graph+="[c$((n - 2))][c$((n - 1))]hstack=inputs=2[r$row];"
    row=$((row + 1))
  done
  graph+="[r0][r1][r2][r3]vstack=inputs=4,pad=iw+4:ih+4:2:2:color=0x1c1c22"
  ffmpeg -v error -y "${inputs[@]}" -filter_complex "$graph" -frames:v 1 "$out/pictures-2160p.png"
  note "wrote $out/pictures-2160p.png (crops at 1:1 of 2880x2160: density 1 and as shipped)"
fi
