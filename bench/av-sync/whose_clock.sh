#!/usr/bin/env bash
# whose_clock.sh DIR: for every run that run.sh --keep DIR kept, and every cut measured in it,
# whose clock a cut far from its sound was: the program's play clock, its frame, or the screen.
#   the play clock: the play time of the cut's first frame against what the sink played at the
#     moment the clock foresaw the frame on screen (its read plus its lead, and the delay from
#     swap to screen where it learned one): the music the probe
#     recorded is on the same monotonic clock, so this is the play clock's own error;
#   the frame: how long after its read that frame was swapped (the next frame's first read)
#     against the median of the frames before, which is what the lead foresees. A frame far
#     longer than those before shows its cut late by about the difference, with a play clock
#     that was right.
#   the screen: how long after that swap the picture changed on the screen, which the play clock
#     foresees only where the compositor says it (else as nothing).
# One line an event: run, event, picture - sound, the clock's error, the frame's time against
# the median before it, from its swap to the screen, and the frame rate; and, for the events
# beyond the aim of run.sh (half a frame + 5 ms), which of the three it was.
set -euo pipefail
dir=${1:?usage: whose_clock.sh DIR}
printf '%-34s %6s %9s %8s %16s %7s %6s  %s\n' run event "pic-snd" clock "frame/median" "seen" fps verdict
for probe in "$dir"/*.probe.txt; do
  run=$(basename "$probe" .probe.txt)
  clock=$dir/$run.clock
  [ -s "$clock" ] || continue
  awk -v run="$run" -v probe="$probe" '
    BEGIN {
      while ((getline line < probe) > 0) {
        split(line, f, " ")
        if (f[1] == "RESULT") { ne++; ev[ne] = f[3] + 0; off[ne] = f[4] + 0; snd[ne] = f[7] + 0; fps[ne] = f[9] + 0 }
      }
    }
    # Reads a frame: the first starts it, the last (the timeline s) stands for it.
    $1 == "read" {
      if (n == 0 || $2 - last[n] > 0.002) { n++; first[n] = $2 }
      # The lead, with the delay from swap to screen where the log gives it.
      last[n] = $2; lead[n] = $6 + ($(NF - 1) == "screen" ? $NF : 0); time[n] = $10
    }
    END {
      for (e = 1; e <= ne; e++) {
        k = 0
        for (i = 1; i <= n; i++) if (time[i] > ev[e]) { k = i; break }
        if (!k || k == n) continue
        err = time[k] - (ev[e] + (last[k] + lead[k] - snd[e]) * 1000)
        took = (first[k + 1] - last[k]) * 1000
        m = 0; for (i = k - 15; i < k; i++) if (i > 1) d[++m] = (first[i + 1] - last[i]) * 1000
        for (i = 2; i <= m; i++) for (j = i; j > 1 && d[j - 1] > d[j]; j--) { x = d[j]; d[j] = d[j - 1]; d[j - 1] = x }
        med = m ? d[int((m + 1) / 2)] : 0
        aim = fps[e] > 0 ? 500 / fps[e] + 5 : 0
        # From the swap (the next frame s first read) to the picture on the screen.
        seen = (snd[e] + off[e] / 1000 - first[k + 1]) * 1000
        verdict = ""
        if (aim && (off[e] > aim || off[e] < -aim)) {
          if (err > aim || err < -aim) verdict = "the play clock"
          else if (took - med > aim / 2) verdict = sprintf("the frame: %+.0f ms beyond the median", took - med)
          else verdict = sprintf("the screen: %.0f ms after the swap", seen)
        }
        printf "%-34s %6d %+9.1f %+8.1f %7.1f/%-8.1f %+7.1f %6.1f  %s\n", run, ev[e], off[e], err, took, med, seen, fps[e], verdict
      }
    }' "$clock"
done
