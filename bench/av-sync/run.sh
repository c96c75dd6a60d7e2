#!/usr/bin/env bash
# Picture against sound, end to end: the show in a window on a private Xvfb
# (scripts/with-x-server.sh), playing through a private PulseAudio server
# (scripts/with-sound-server.sh), measured by av_sync_probe at the cuts to part
# two (10 s) and part three (29 s). First the calibration source, whose sync is known, gives the
# rig's own error; then the program before the change and after it take turns, run after run,
# so that both meet the same load.
# Usage: bench/av-sync/run.sh [BUILD] [--runs N] [--before REV|PROGRAM|none]
#   BUILD     the build folder (default build): its show/ and the probe
#   --runs    show runs of each program (default 3; each plays about 32 s)
#   --before  the program to compare with: a git revision built into BUILD/av-sync-before/
#             (default cc4a490, the last revision whose play time was read at the start of the
#             frame, with the fixed two-block lag), a vantrel program, or none
# Prints picture minus sound for every event (positive: the picture is late) and, per program,
# the mean and the extremes against the aim: every event within 16 ms, the mean within 8 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" = --session ]; then
  shift
  probe=$1 calibrate=$2 show_dir=$3 runs=$4 before=$5 after=$6
  work=$(mktemp -d)
  pid=""
  trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
  results=$work/results.txt
  : >"$results"
  ln -s "$show_dir/datas" "$work/datas"
  ln -s "$show_dir/quenvarde.ogg" "$work/quenvarde.ogg"
  cd "$work"

  for round in 1 2 3; do
    "$probe" --music quenvarde.ogg --seconds 9.5 --window "_Vantrel_ calibration" \
      --label calibration >probe.txt 2>&1 &
    probe_pid=$!
    "$calibrate" --music quenvarde.ogg >/dev/null 2>&1 || true
    wait "$probe_pid" || true
    grep -v '^RESULT' probe.txt | sed "s/^calibration/calibration $round/"
    grep '^RESULT' probe.txt >>"$results" || true
  done

  show() {  # show LABEL PROGRAM
    "$probe" --music quenvarde.ogg --seconds 30.5 --label "$1" >probe.txt 2>&1 &
    probe_pid=$!
    "$2" -w >/dev/null 2>show-err.txt &
    pid=$!
    wait "$probe_pid" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    grep -v '^RESULT' probe.txt
    grep '^RESULT' probe.txt >>"$results" || true
    if grep -q 'playing silently' show-err.txt; then echo "  ($1 played silently: no server?)"; fi
  }
  for round in $(seq 1 "$runs"); do
    [ "$before" != none ] && show before "$before"
    show after "$after"
  done

  echo
  echo "picture - sound in ms (positive: picture late); aim: every event within 16, mean within 8"
  awk '$1 == "RESULT" {
         n[$2]++; sum[$2] += $4; if (!($2 in lo) || $4 < lo[$2]) lo[$2] = $4;
         if (!($2 in hi) || $4 > hi[$2]) hi[$2] = $4;
         if ($5 > poll[$2]) poll[$2] = $5; if ($6 > clk[$2]) clk[$2] = $6;
         a = $4 < 0 ? -$4 : $4; if (a > 16) out[$2]++
       }
       END {
         for (k in n) {
           mean = sum[k] / n[k]
           aim = (out[k] == 0 && mean <= 8 && mean >= -8) ? "within the aim" : "outside the aim"
           if (k == "calibration") aim = "the rig itself"
           printf "  %-12s %2d events  mean %+6.1f  from %+6.1f to %+6.1f  (%s; polling <= %.1f, play clock <= %.1f)\n",
                  k, n[k], mean, lo[k], hi[k], aim, poll[k], clk[k]
         }
       }' "$results" | sort
  exit 0
fi

build=build
runs=3
before=cc4a490
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
build=$(cd "$build" && pwd)
probe=$build/bench/av-sync.dir/av_sync_probe
calibrate=$build/bench/av-sync.dir/av_sync_calibrate
after=$build/show/vantrel
for file in "$probe" "$calibrate" "$after" "$build/show/quenvarde.ogg"; do
  [ -e "$file" ] || { echo "run.sh: $file is missing: build first (make)" >&2; exit 2; }
done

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

exec bash "$root/scripts/with-x-server.sh" 1024x768 bash "$root/scripts/with-sound-server.sh" \
  bash "$root/bench/av-sync/run.sh" --session "$probe" "$calibrate" "$build/show" "$runs" "$before" "$after"
