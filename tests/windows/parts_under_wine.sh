#!/usr/bin/env bash
# usage: parts_under_wine.sh ZIP LINUX_SHOW LINUX_CAPTURE (on an X server: DISPLAY set, no
# window manager)
# vantrel.exe -w from the zip under Wine 8 plays the whole show in one run, Page Up held to get
# from one part to the next, and a screenshot of its window (ffmpeg's x11grab) is taken in each
# of the six parts; then Esc ends it with 0.
#   pictures  each screenshot looks most like the picture of the part that was playing: the band
#             between the letterbox bars, shrunk to 16x8, is nearest (sum of the channels'
#             differences) to one of the frames the Linux capture (LINUX_CAPTURE) draws of that
#             part, against frames of every part at each whole second of play time and a
#             black picture (a window that shows nothing would be nearest to it). The live
#             picture moves with the frame time, the captured one with the capture's clock, so
#             a close likeness, not the same bytes, is what can be asked of it.
#   log       _vtl_.log holds the lines of the Linux program's (LINUX_SHOW, run with the same
#             -w on the same screen), in the same order, each ending CR LF.
# When a screenshot was taken is known from the status line, which reaches the file through
# the C library's buffer: the last play time in the file before it is a lower bound, and the
# first printed after the next time the buffer is written out, an upper bound. Each shot is
# taken where both lie in one part.
# Wine's own sound drivers are left out: the show plays silently on the music's clock.
# Skipped (77) where Wine is not installed.
set -u
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_begin
zip=$1 linux_show=$2 linux_capture=$3
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  xdotool keyup Prior 2>/dev/null
  wine_prefix_end
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  wine_program_said
  exit 1
}
mkdir -p "$folder/run" "$folder/linux/datas" "$folder/reference" "$folder/shots"
wine_unzip "$zip" "$folder/run" || fail "the zip cannot be unpacked"
for file in "$(dirname "$linux_show")/datas/"*; do ln -s "$file" "$folder/linux/datas/"; done
ln -s "$(dirname "$linux_show")/quenvarde.ogg" "$folder/linux/"

# part|from|to (ms of play time, as the timeline has them)|play time (s) from which to shoot
parts=("1|0|10000|2" "2|10000|29000|14" "3|29000|52000|35" "4|52000|75000|58" "5|75000|86000|78"
       "6|86000|103000|90")
# part_at MS: the part whose time window holds the play time (0 at a cut, where none does)
part_at() {
  local entry number from to
  for entry in "${parts[@]}"; do
    IFS='|' read -r number from to _ <<<"$entry"
    if [ "$1" -ge "$from" ] && [ "$1" -lt "$to" ] && { [ "$from" -eq 0 ] || [ "$1" -gt "$from" ]; }; then
      echo "$number"
      return
    fi
  done
  echo 0
}

# signatures PNG...: for each picture a line of 384 numbers, the band between the letterbox bars
# of an 800x600 frame shrunk to 16x8 RGB.
signatures() {
  local picture
  for picture in "$@"; do
    ffmpeg -hide_banner -loglevel error -i "$picture" \
      -vf "crop=800:420:0:90,scale=16:8:flags=area" -f rawvideo -pix_fmt rgb24 - |
      od -An -tu1 -v -w384
  done
}

# --- the references: the Linux capture at one frame a second, labelled with their part
(cd "$folder" && exec "$linux_capture" --png "$folder/reference" --fps 1 \
  --from 1000 --to 102000 --data "$folder/linux") >"$folder/capture.out" 2>&1 ||
  { tail -n 5 "$folder/capture.out"; fail "the Linux capture failed"; }
: >"$folder/reference.txt"
for frame in "$folder/reference/"frame_*.png; do
  second=$((10#$(basename "$frame" .png | sed 's/frame_//')))
  part=$(part_at $((second * 1000)))
  [ "$part" = 0 ] && continue
  echo "$part $(signatures "$frame")" >>"$folder/reference.txt"
done
# and a black picture, as a window that shows nothing would be: "part 0"
echo "0$(printf ' 0%.0s' $(seq 1 384))" >>"$folder/reference.txt"
for entry in "${parts[@]}"; do
  grep -q "^${entry%%|*} " "$folder/reference.txt" || fail "no reference frame of part ${entry%%|*}"
done

# --- the Linux program's log, for the same command line on the same screen
cd "$folder/linux" || fail "no Linux run folder"
rm -f _vtl_.log  # the capture's, from its run in this folder
PULSE_SERVER=unix:$folder/no-server "$linux_show" -w >out.txt 2>err.txt &
pid=$!
for _ in $(seq 1 300); do
  grep -q 'Starting Stream' _vtl_.log 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the Linux program ended before it started the music"
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
grep -q 'Starting Stream' _vtl_.log 2>/dev/null || fail "the Linux program's log does not reach the music"

# --- the Windows program
cd "$folder/run" || fail "no run folder"
wine_prefix_make || fail "wineboot could not make the prefix"
"$wine" ./vantrel.exe -w >out.txt 2>err.txt &
pid=$!
wine_find_window
time_pattern='time [0-9][0-9]:[0-9][0-9]/[0-9][0-9]:[0-9][0-9]'
# seconds_of LINE-PIECE: "time MM:SS/..." as whole seconds
seconds_of() { sed -E 's/time ([0-9]+):([0-9]+)\/.*/\1 \2/' | awk '{ print $1 * 60 + $2 }'; }
# played_by BYTES: the play time (s) of the last status line within the file's first BYTES
played_by() { head -c "$1" out.txt | grep -ao "$time_pattern" | tail -n 1 | seconds_of; }
# played_after BYTES: the play time (s) of a status line printed after the file had BYTES: the
# file grows past BYTES when the C library's buffer is written out, and what follows that was
# printed later.
played_after() {
  local seen="" grown=""
  for _ in $(seq 1 600); do
    if [ -z "$grown" ]; then
      grown=$(stat -c %s out.txt)
      [ "$grown" -gt "$1" ] || grown=""
    fi
    if [ -n "$grown" ]; then
      seen=$(tail -c +"$((grown + 1))" out.txt | grep -ao "$time_pattern" | head -n 1)
      [ -n "$seen" ] && { seconds_of <<<"$seen"; return; }
    fi
    kill -0 "$pid" 2>/dev/null || return
    sleep 0.05
  done
}

shot_lines=()
for entry in "${parts[@]}"; do
  IFS='|' read -r number from to at <<<"$entry"
  # Page Up held until the play time reaches the part's moment
  xdotool windowfocus "$window" 2>/dev/null
  played=$(played_by "$(stat -c %s out.txt)")
  if [ "${played:-0}" -lt "$at" ]; then
    xdotool keydown Prior
    for _ in $(seq 1 1200); do
      played=$(played_by "$(stat -c %s out.txt)")
      [ "${played:-0}" -ge "$at" ] && break
      kill -0 "$pid" 2>/dev/null || fail "the show ended with Page Up held, at ${played:-no} s"
      sleep 0.1
    done
    xdotool keyup Prior
    [ "${played:-0}" -ge "$at" ] || fail "Page Up held for 2 minutes did not reach ${at} s"
  fi
  sleep 0.5
  before=$(stat -c %s out.txt)
  shot=$folder/shots/part$number.png
  ffmpeg -hide_banner -loglevel error -f x11grab -window_id "$window" -i "$DISPLAY" \
    -frames:v 1 "$shot" || fail "cannot take a screenshot of the window"
  low=$(played_by "$before")
  high=$(played_after "$(stat -c %s out.txt)")
  [ -n "$high" ] || fail "the show ended before the part $number screenshot's time was known"
  if [ "$(part_at $((low * 1000)))" != "$number" ] || [ "$(part_at $((high * 1000 + 999)))" != "$number" ]; then
    fail "part $number: the screenshot was taken between $low s and $high s, not inside the part"
  fi
  shot_lines+=("$number $low $high $(signatures "$shot")")
done

# Esc ends the show with 0
xdotool windowfocus "$window" 2>/dev/null
xdotool keydown Escape sleep 0.1 keyup Escape
wine_wait_end 30
[ -n "$code" ] || fail "Esc did not end the show within 30 s"
[ "$code" -eq 0 ] || fail "the show ended with exit code $code"

# --- pictures: the nearest reference of each screenshot is one of its own part's
for line in "${shot_lines[@]}"; do
  read -r number low high _ <<<"$line"
  verdict=$(awk -v shot="$line" '
    BEGIN { n = split(shot, s, " ") }
    {
      d = 0
      for (i = 2; i <= NF; i++) { v = $i - s[i + 2]; d += v < 0 ? -v : v }
      if (!($1 in best) || d < best[$1]) best[$1] = d
    }
    END {
      for (p in best) if (nearest == "" || best[p] < best[nearest]) nearest = p
      printf "%s", nearest
      for (p = 0; p <= 6; p++) printf " %d", best[p]
      print ""
    }' "$folder/reference.txt")
  read -r nearest distances <<<"$verdict"
  [ "$nearest" = "$number" ] ||
    fail "the screenshot in part $number ($low-$high s) looks most like part $nearest (distance to black and to each part's nearest frame: $distances)"
  echo "part $number ($low-$high s): nearest to its own frames (distance to black, to each part's: $distances)"
done

# --- log: the Linux program's lines, each ending CR LF
lines=$(wc -l <_vtl_.log)
[ "$lines" -gt 0 ] || fail "no log"
[ "$(grep -c $'\r$' _vtl_.log)" -eq "$lines" ] || fail "the log has lines without CR LF"
tr -d '\r' <_vtl_.log | diff "$folder/linux/_vtl_.log" - >"$folder/log.diff" ||
  { cat "$folder/log.diff"; fail "the log's lines are not the Linux program's"; }
echo "log: the Linux program's $lines lines, each ending CR LF"
echo "PASS"
