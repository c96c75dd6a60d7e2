#!/usr/bin/env bash
# When the screen shows the show's frames, as the play clock learns it, under a private
# compositor (scripts/with-mutter.sh, with-kwin.sh, with-weston.sh or with-wayland-compositor.sh):
#   window_frames_seen.sh VANTREL SHOW_DIR learned|none
# The show plays in a window for a few seconds with its clock log (VANTREL_CLOCK_LOG), whose
# lines end with the delay from a swap to the screen that the play clock adds. "learned": the
# compositor says when frames are shown (wp_presentation: mutter's, weston's), and after a
# second a delay is there throughout, within the quarter second beyond which no report counts
# (how many refreshes it is depends on how busy the machine is: the benchmarks measure that),
# and from read to read it never moves faster than 5 % of the time between them (the play time
# runs 0.95 to 1.05 times as fast as it follows). "none": the compositor says nothing (KWin 5.27 does not offer
# it; sway 1.7 headless never answers), and the delay stays 0 throughout.
set -u
vantrel=$1
show_dir=$2
expect=$3
source "$(dirname "$0")/../support/show_process.sh"
start_show env VANTREL_VIDEO=wayland VANTREL_SOUND_OUTPUT=none VANTREL_CLOCK_LOG=clock.txt "$vantrel" -w
sleep 5
kill -0 "$pid" 2>/dev/null || fail "the show ended"
kill -TERM "$pid"
wait_end 30
[ "$code" -eq 143 ] || fail "exit status $code after SIGTERM"
[ "$(wc -l <clock.txt)" -gt 100 ] || fail "the clock log has $(wc -l <clock.txt) lines"
summary=$(awk '$NF != "" && $(NF - 1) == "screen" {
                 n++; d = $NF; if (n == 1) first = $2
                 step = d - last; if (step < 0) step = -step
                 if (n > 1 && step > 0.05 * ($2 - last_read) + 0.00002) jumps++
                 if ($2 - first >= 1.0) { late++; if (late == 1 || d < lo) lo = d; if (late == 1 || d > hi) hi = d }
                 last = d; last_read = $2; if (d != 0) nonzero++ }
               END { printf "%d %d %d %.5f %.5f\n", n, jumps + 0, nonzero + 0, lo, hi }' clock.txt)
read -r lines jumps nonzero low high <<<"$summary"
[ "$lines" -gt 100 ] || fail "no delay in the clock log's lines"
[ "$jumps" -eq 0 ] || fail "the delay moved faster than 5 % of the time $jumps times"
case "$expect" in
learned)
  awk -v lo="$low" -v hi="$high" 'BEGIN { exit !(lo > 0 && hi <= 0.25) }' ||
    fail "after a second, the delay from $low to $high s: none learned, or more than any screen holds"
  echo "learned: from ${low} to ${high} s after the first second, over $lines reads" ;;
none)
  [ "$nonzero" -eq 0 ] || fail "a delay with no feedback, in $nonzero of $lines reads"
  echo "no feedback: no delay added, over $lines reads" ;;
*) fail "no such expectation: $expect" ;;
esac
echo "passed"
