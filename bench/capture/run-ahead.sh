#!/usr/bin/env bash
# Running-ahead benchmark, before and after side by side in one run:
#   stretch  vantrel-capture --png DIR --from FROM --to FROM+500 (half a second of part six by
#            default), once with --draw-all (every frame before --from drawn and read back, as
#            captures did before they could run ahead) and once running ahead without drawing;
#            with the speed of each run's way to --from in frames per second;
#   preview  `make preview` (scripts/preview.sh) as it was before it ran ahead (its one capture
#            drew and wrote every frame from 4.9 s to 94.7 s; the script is taken from git at
#            before_commit below and run with today's capture tool, whose PNG writer is faster
#            than it was then) and as it is: one short capture per part, each running ahead.
# The frames of the two stretch runs must be the same, byte for byte, or the benchmark fails.
# usage: bench/capture/run-ahead.sh [BUILD_DIR] [FROM_MS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
from=${2:-86000}
to=$((from + 500))
# The last commit whose preview drew every frame of its capture.
before_commit=e99aeab
capture="$build/show/vantrel-capture"
[ -x "$capture" ] || { echo "no $capture: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-run-ahead.XXXXXX")
trap 'rm -rf "$work"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
# The speed the capture reported for its way to --from.
ahead_fps() { sed -n 's/.* to [0-9.]* s: .*, \([0-9.]*\) fps$/\1/p' "$work/$1.err" | tail -1; }

echo "vantrel running-ahead benchmark: --from $from --to $to at 60 fps, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"

cd "$build/show"
for way in before after; do
  extra=()
  [ "$way" = before ] && extra=(--draw-all)
  timed "$way" "$capture" --png "$work/$way" --from "$from" --to "$to" "${extra[@]}" \
    >/dev/null 2>"$work/$way.err" || { cat "$work/$way.err" >&2; exit 1; }
done
if ! cmp -s <(cd "$work/before" && cat ./*.png) <(cd "$work/after" && cat ./*.png); then
  echo "the frames of the two runs differ" >&2
  exit 1
fi
frames=$(( from * 60 / 1000 ))
printf '%-34s %8s %8s %14s\n' "" "wall s" "cpu s" "to --from, fps"
printf '%-34s %8.2f %8.2f %14s\n' "stretch, drawing every frame" "$(wall before)" \
  "$(cpu before)" "$(ahead_fps before)"
printf '%-34s %8.2f %8.2f %14s\n' "stretch, running ahead" "$(wall after)" "$(cpu after)" \
  "$(ahead_fps after)"
printf 'stretch before / after            %s times faster (aim: after at most 15 s);' \
  "$(ratio "$(wall before)" "$(wall after)")"
printf ' %d frames run ahead\n' "$frames"

# The preview, before and after, into a scratch build folder that shares the programs and data.
mkdir -p "$work/build"
ln -s "$build/show" "$work/build/show"
ln -s "$build/tools" "$work/build/tools"
if git -C "$repo" show "$before_commit:scripts/preview.sh" >"$work/preview-before.sh" 2>/dev/null
then
  timed preview-before bash "$work/preview-before.sh" "$work/build" >/dev/null \
    2>"$work/preview-before.err" || { cat "$work/preview-before.err" >&2; exit 1; }
  preview_before=$(wall preview-before)
else
  preview_before=""
  echo "(no git history with $before_commit here: no preview figure from before)"
fi
rm -rf "$work/build/preview"
timed preview-after bash "$repo/scripts/preview.sh" "$work/build" >/dev/null \
  2>"$work/preview-after.err" || { cat "$work/preview-after.err" >&2; exit 1; }
if [ -n "$preview_before" ]; then
  printf '%-34s %8.2f %8.2f\n' "make preview, before" "$preview_before" "$(cpu preview-before)"
fi
printf '%-34s %8.2f %8.2f\n' "make preview, after" "$(wall preview-after)" "$(cpu preview-after)"
if [ -n "$preview_before" ]; then
  printf 'preview before / after            %s times faster\n' \
    "$(ratio "$preview_before" "$(wall preview-after)")"
fi
