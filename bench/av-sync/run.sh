#!/usr/bin/env bash
# Picture against sound, end to end: the show in a window on a private Xvfb
# (scripts/with-x-server.sh), playing through a private sound server, PulseAudio or a PipeWire
# session (scripts/with-sound-server.sh --server), measured by av_sync_probe at the cuts to part
# two (10 s), three (29 s) and four (52 s): each run plays the show for about 56 s. On each server,
# first the calibration source, whose sync is known, gives the rig's own error; then the program
# before the change and after it take turns, run after run, so that both meet the same load.
# Usage: bench/av-sync/run.sh [BUILD] [--server pulseaudio|pipewire|both] [--runs N]
#                             [--calibrations N] [--before REV|PROGRAM|none] [--after PROGRAM|none]
#   BUILD           the build folder (default build): its show/ and the probe
#   --server        the sound server to measure on (default both, one after the other)
#   --runs          show runs of each program on each server (default 3)
#   --calibrations  runs of the calibration source on each server (default 3; each about 16 s)
#   --before        the program to compare with: a git revision built into BUILD/av-sync-before/
#                   (default a8af840, the last revision before the sound layer owned its stream),
#                   a vantrel program, or none; with --runs 0 --calibrations 0 it is only built
#   --after         the program measured (default BUILD/show/vantrel), or none
# Prints picture minus sound for every event (positive: the picture is late) with the frame rate
# the show's title gave last before it, each run's frame rate (the median of what its title gave),
# and per server and program the mean and the extremes against the aim: every event within half
# a frame + 5 ms at that frame rate, the mean within 5 ms, every event measured; and the range of
# the runs' frame rates. The calibration source should be within 2 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
events=10000,29000,52000

if [ "${1:-}" = --session ]; then
  # Inside the private X and sound servers: SERVER PROBE CALIBRATE SHOW_DIR RUNS CALIBRATIONS
  # BEFORE AFTER RESULTS. Appends "RESULT server label run event offset fps ..." and
  # "FPS server label run median lowest highest" lines to RESULTS.
  shift
  server=$1 probe=$2 calibrate=$3 show_dir=$4 runs=$5 calibrations=$6 before=$7 after=$8
  results=$9
  work=$(mktemp -d)
  pid=""
  trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
  ln -s "$show_dir/datas" "$work/datas"
  ln -s "$show_dir/quenvarde.ogg" "$work/quenvarde.ogg"
  cd "$work"

  # keep LABEL RUN: the probe's lines to the terminal, its results to RESULTS.
  keep() {
    grep -v '^RESULT\|^FPS' probe.txt | sed "s/^$1:/$1 $2:/"
    awk -v server="$server" -v label="$1" -v run="$2" '
      $1 == "RESULT" { $2 = server " " label " " run; print }
      $1 == "FPS" { $2 = server " " label " " run; print }' probe.txt >>"$results"
  }
  for round in $(seq 1 "$calibrations"); do
    "$probe" --server "$server" --music quenvarde.ogg --seconds 15 --events "$events" \
      --window "_Vantrel_ calibration" --label calibration >probe.txt 2>&1 &
    probe_pid=$!
    "$calibrate" --server "$server" --music quenvarde.ogg --events "$events" >/dev/null 2>&1 || true
    wait "$probe_pid" || true
    keep calibration "$round"
  done

  show() {  # show LABEL PROGRAM RUN
    "$probe" --server "$server" --music quenvarde.ogg --seconds 55 --events "$events" \
      --label "$1" >probe.txt 2>&1 &
    probe_pid=$!
    "$2" -w >/dev/null 2>show-err.txt &
    pid=$!
    wait "$probe_pid" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    keep "$1" "$3"
    if grep -q 'playing silently' show-err.txt; then echo "  ($1 played silently: no server?)"; fi
  }
  for round in $(seq 1 "$runs"); do
    [ "$before" != none ] && show before "$before" "$round"
    [ "$after" != none ] && show after "$after" "$round"
  done
  exit 0
fi

build=build
servers=both
runs=3
calibrations=3
before=a8af840
after=""
while [ $# -gt 0 ]; do
  case $1 in
    --server) servers=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --calibrations) calibrations=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
case $servers in
  both) servers="pulseaudio pipewire" ;;
  pulseaudio|pipewire) ;;
  *) echo "run.sh: --server takes pulseaudio, pipewire or both" >&2; exit 2 ;;
esac
build=$(cd "$build" && pwd)
probe=$build/bench/av-sync.dir/av_sync_probe
calibrate=$build/bench/av-sync.dir/av_sync_calibrate
[ -n "$after" ] || after=$build/show/vantrel
for file in "$probe" "$calibrate" "$build/show/quenvarde.ogg"; do
  [ -e "$file" ] || { echo "run.sh: $file is missing: build first (make)" >&2; exit 2; }
done
if [ "$after" != none ] && [ ! -x "$after" ]; then
  echo "run.sh: $after is not a program: build first (make)" >&2
  exit 2
fi

# The program before the change, built from a revision once and kept.
if [ "$before" != none ] && [ ! -x "$before" ]; then
  rev=$(git -C "$root" rev-parse --verify "$before^{commit}") \
    || { echo "run.sh: $before is neither a program nor a revision" >&2; exit 2; }
  place=$build/av-sync-before
  if [ "$(cat "$place/rev" 2>/dev/null)" != "$rev" ]; then
    echo "building vantrel at $before ($rev) in $place ..."
    rm -rf "$place"
    mkdir -p "$place/src"
    git -C "$root" archive "$rev" | tar -x -C "$place/src"
    cmake -S "$place/src" -B "$place/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$place/build" --target vantrel -j "$(nproc)" >"$place/build.log" 2>&1 \
      || { echo "run.sh: building $before failed, see $place/build.log" >&2; exit 1; }
    echo "$rev" >"$place/rev"
  fi
  before=$(find "$place/build" -name vantrel -type f -perm -u+x | head -n 1)
fi
[ "$runs" -gt 0 ] || [ "$calibrations" -gt 0 ] || exit 0

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for server in $servers; do
  echo "== on $server"
  bash "$root/scripts/with-x-server.sh" 1024x768 bash "$root/scripts/with-sound-server.sh" \
    --server "$server" bash "$root/bench/av-sync/run.sh" --session "$server" "$probe" \
    "$calibrate" "$build/show" "$runs" "$calibrations" "$before" "$after" "$results" \
    || echo "  (the session on $server failed: exit $?)"
done

echo
echo "picture - sound in ms (positive: picture late); aim: every event within half a frame + 5 ms"
echo "at its run's frame rate, the mean within 5 ms, every event measured; the rig within 2 ms"
measured=calibration
[ "$before" != none ] && measured="$measured before"
[ "$after" != none ] && measured="$measured after"
awk -v runs="$runs" -v calibrations="$calibrations" -v labels="$measured" -v servers="$servers" -v count="$(tr -cd , <<<"$events" | wc -c)" '
  $1 == "FPS" { key = $2 " " $3; fps[key " " $4] = $5
                if (!(key in flo) || $5 < flo[key]) flo[key] = $5
                if (!(key in fhi) || $5 > fhi[key]) fhi[key] = $5 }
  $1 == "RESULT" {
    key = $2 " " $3; n[key]++; sum[key] += $6
    if (!(key in lo) || $6 < lo[key]) lo[key] = $6
    if (!(key in hi) || $6 > hi[key]) hi[key] = $6
    rate = $11 > 0 ? $11 : fps[key " " $4]
    bound = $3 == "calibration" ? 2 : (rate > 0 ? 500 / rate + 5 : 0)
    a = $6 < 0 ? -$6 : $6
    if (bound > 0 && a <= bound) within[key]++
    else outside = outside sprintf("  outside the aim: %s %s run %s, event %s ms: %+.1f ms (aim +-%.1f at %.1f FPS)\n",
                                   $2, $3, $4, $5, $6, bound, rate)
  }
  END {
    printf "%s", outside
    ns = split(servers, server, " ")
    nl = split(labels, label, " ")
    for (i = 1; i <= ns; i++) for (j = 1; j <= nl; j++) {
      key = server[i] " " label[j]
      expected = (label[j] == "calibration" ? calibrations : runs) * (count + 1)
      if (!(key in n)) {
        if (expected > 0) printf "  %-10s %-12s no event measured: outside the aim\n", server[i], label[j]
        continue
      }
      mean = sum[key] / n[key]
      limit = label[j] == "calibration" ? 2 : 5
      good = within[key] + 0 == expected && mean <= limit && mean >= -limit
      rates = (key in flo) ? sprintf(" at %.1f to %.1f FPS", flo[key], fhi[key]) : ""
      printf "  %-10s %-12s %2d of %2d events  mean %+6.1f  from %+6.1f to %+6.1f, %d within%s: %s\n",
             server[i], label[j], n[key], expected, mean, lo[key], hi[key], within[key], rates,
             label[j] == "calibration" ? (good ? "the rig within 2 ms" : "the rig NOT within 2 ms") : (good ? "within the aim" : "outside the aim")
    }
  }' "$results"
