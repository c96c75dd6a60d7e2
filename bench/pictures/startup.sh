#!/usr/bin/env bash
# Start-up with the denser pictures: the capture of the show's first frame, into an ffmpeg
# stand-in that throws it away, by this build at 800x600 (density 1), 1080p (2), 2160p (4) and
# 2160p held to density 1, against the build before the denser pictures at 800x600, all taking
# turns in every round. For each: start-up to the first frame (from the program's start to the
# last line of its start-up log, written as its first frame begins), the whole run (the first
# frame drawn at its size, read back and handed over, and the program's end), the processor
# time, and the peak memory. Medians of the rounds, against the earlier build at 800x600.
# usage: bench/pictures/startup.sh [--before REV] [--rounds N] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
before=7545b85 rounds=9 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: bench/pictures/startup.sh [--before REV] [--rounds N] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
show=$build/show
after=$show/vantrel-capture
[ -x "$after" ] || { echo "no $after: build first" >&2; exit 1; }
before_capture=$(bash "$root/bench/build-revision.sh" "$build" "$before" vantrel-capture)/show/vantrel-capture
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/shim"
cat >"$work/shim/ffmpeg" <<'SHIM'
#!/usr/bin/env bash
cat <&3 >/dev/null &
cat >/dev/null
wait
: >"${@: -1}"
SHIM
chmod +x "$work/shim/ffmpeg"

# name|program|size|VANTREL_PICTURES: each runs in a run folder of its own, for its log
configs=("before 800x600|$before_capture|800x600|" "800x600|$after|800x600|"
         "1080p|$after|1080p|" "2160p|$after|2160p|" "2160p, density 1|$after|2160p|1")
for k in "${!configs[@]}"; do
  mkdir -p "$work/run$k"
  ln -s "$show/datas" "$show/quenvarde.ogg" "$work/run$k/"
done

run() {  # K ROUND: one capture of the first frame; appends "K start whole cpu peak" to figures
  local k=$1 name program size pictures
  IFS='|' read -r name program size pictures <<<"${configs[$k]}"
  local start end
  start=$(date +%s.%N)
  (cd "$work/run$k" && PATH="$work/shim:$PATH" VANTREL_PICTURES=$pictures \
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$program" -o "$work/out.mp4" --to 17 \
    --size "$size" >/dev/null 2>"$work/err") || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  local logged
  logged=$(stat -c %.9Y "$work/run$k/_vtl_.log")
  read -r user system peak <"$work/time"
  awk -v k="$k" -v s="$start" -v l="$logged" -v e="$end" -v u="$user" -v y="$system" -v p="$peak" \
    'BEGIN { printf "%s %.4f %.4f %.2f %.1f\n", k, l - s, e - s, u + y, p / 1024 }' >>"$work/figures"
}

echo "vantrel start-up with the denser pictures: $rounds rounds, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $before ($before_capture)"
: >"$work/figures"
n=${#configs[@]}
for round in $(seq 1 "$rounds"); do
  for j in $(seq 0 $((n - 1))); do
    run $(((j + round - 1) % n))
  done
done

echo
echo "against the build before at 800x600, medians of the rounds' ratios (lowest-highest)"
printf '%-18s %21s %21s %21s %21s\n' capture "start-up" "whole run" processor "peak memory"
for k in $(seq 0 $((n - 1))); do
  IFS='|' read -r name _ <<<"${configs[$k]}"
  awk -v k="$k" '
    function report(col,    i, j, t, m) {
      # the ratio of each round against that round of the earlier build
      for (i = 1; i <= rounds; i++) r[i] = v[k, col, i] / v[0, col, i]
      for (i = 1; i <= rounds; i++) for (j = i + 1; j <= rounds; j++)
        if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
      m = rounds % 2 ? r[(rounds + 1) / 2] : (r[rounds / 2] + r[rounds / 2 + 1]) / 2
      return sprintf("%.2f (%.2f-%.2f)", m, r[1], r[rounds])
    }
    { c[$1]++; for (col = 2; col <= 5; col++) v[$1, col, c[$1]] = $col }
    END {
      rounds = c[k]
      printf "%21s %21s %21s %21s\n", report(2), report(3), report(4), report(5)
    }' "$work/figures" | sed "s/^/$(printf '%-18s' "$name")/"
done
echo "start-up: from the program's start to its log's last line, as its first frame begins;"
echo "whole run: to its end, the first frame drawn, read back and handed over"
