#!/usr/bin/env bash
# Wine's play head against PulseAudio's, each time the stream runs dry. vantrel.exe (the zip that
# make windows writes) plays in a window on a private Xvfb, through Wine's PulseAudio driver into
# a private PulseAudio, with that driver's trace on (WINEDEBUG=+timestamp,+pulse) and the show's
# clock log, and is stopped (SIGSTOP) for MS ms every 2.5 s from 4 s on, as a busy machine stops
# it: PulseAudio runs dry each time. WASAPI's position, which the show's play clock follows, is
# Wine's own play head; PulseAudio's stream time is what it played of the stream, the silence
# Wine wrote before the sound after running dry included.
# Usage: bench/av-sync/wine_head.sh ZIP [SECONDS] [MS]     (default 20 s, 80 ms)
# Prints for each time PulseAudio ran dry (seconds from the stream's start): the position less
# the stream time before it and after it, the silence Wine wrote first, what the position lost of
# what was heard (the fall less that silence: a head that kept with the sound heard would lose
# nothing), and how the show's play clock moved against the position (its heard frame less the
# position, after less before: a clock that follows the position moves not at all).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:-}" = --session ]; then
  shift
  zip=$1 seconds=$2 stall_ms=$3 out=$4
  source "$root/tests/windows/wine_prefix.sh"
  wine_prefix_begin sound
  source "$root/scripts/sound-server.sh"
  wine_pulse_private
  pid=""
  finish() {
    [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    sound_server_stop
    wine_prefix_end
  }
  trap finish EXIT
  mkdir -p "$folder/run"
  cd "$folder/run" || exit 1
  wine_unzip "$zip" . >&2 || exit 1
  sound_server_start pulseaudio "$runtime" || { echo "wine_head.sh: PulseAudio did not start" >&2; exit 1; }
  wine_prefix_make || { echo "wine_head.sh: wineboot could not make the prefix" >&2; exit 1; }
  WINEDEBUG=+timestamp,+pulse VANTREL_CLOCK_LOG="$out/clock.txt" "$wine" ./vantrel.exe -w \
    >/dev/null 2>"$out/trace.txt" &
  pid=$!
  sleep 4
  end=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -lt "$end" ]; do
    sleep 2.5
    kill -STOP "$pid" 2>/dev/null || break
    sleep "$(awk -v ms="$stall_ms" 'BEGIN { print ms / 1000 }')"
    kill -CONT "$pid" 2>/dev/null
  done
  kill "$pid" 2>/dev/null
  wine_wait_end 10
  exit 0
fi

zip=${1:-}
seconds=${2:-20}
stall_ms=${3:-80}
[ -f "$zip" ] || { echo "usage: wine_head.sh ZIP [SECONDS] [MS] (ZIP: what make windows writes)" >&2; exit 2; }
[[ "$seconds" =~ ^[0-9]+$ && "$stall_ms" =~ ^[0-9]+$ ]] || { echo "wine_head.sh: SECONDS and MS are whole numbers" >&2; exit 2; }
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$root/scripts/with-x-server.sh" 1024x768 bash "$0" --session "$zip" "$seconds" "$stall_ms" "$out" ||
  { echo "wine_head.sh: the session failed" >&2; exit 1; }
python3 - "$out/trace.txt" "$out/clock.txt" <<'EOF'
import re, statistics, sys

# The show's stream: 44100 frames a second of two 32-bit float channels, Wine's mix format;
# its position counts bytes.
bytes_per_ms = 44100 * 8 / 1000.0
now = None
distance = []      # (trace ms, position less stream time, ms)
positions = []     # (trace ms, position ms)
dry = []           # [trace ms, silence written after it, ms] for each time PulseAudio ran dry
for line in open(sys.argv[1], errors="replace"):
    at = re.match(r"(\d+\.\d+):", line)
    if not at:
        continue
    t = float(at.group(1)) * 1000
    if "got now:" in line:
        now = int(re.search(r"got now: ([0-9a-f]+)", line).group(1), 16) / 1000.0
    elif "Position:" in line and now is not None:
        position = int(line.split()[-1]) / bytes_per_ms
        distance.append((t, position - now))
        positions.append((t, position))
    elif "Underflow" in line:
        # Running dry again within moments of the last is the same stop.
        if not dry or t - dry[-1][0] > 300:
            dry.append([t, 0.0])
    elif "prebuffering" in line and dry:
        dry[-1][1] += int(line.split()[-4]) / 44.1

# The play clock's heard frame at each read less the position at the trace line before it: the
# show's reads and Wine's trace share the machine's monotonic clock.
follow = []
j = 0
for line in open(sys.argv[2], errors="replace"):
    fields = line.split()
    if len(fields) < 4 or fields[0] != "read" or fields[2] != "heard" or not positions:
        continue
    t, heard = float(fields[1]) * 1000, int(fields[3]) / 44.1
    while j + 1 < len(positions) and positions[j + 1][0] <= t:
        j += 1
    if positions[j][0] <= t:
        follow.append((t, heard - positions[j][1]))

def around(values, begin, end):
    inside = [v for t, v in values if begin <= t < end]
    return statistics.median(inside) if inside else None

# The first time is the stream's start; the others are the stops.
lost_all, times = 0.0, 0
print("ran dry at | position less stream time: before, after | silence first | position lost"
      " | play clock less position: change (ms)")
for i in range(1, len(dry)):
    t, quiet = dry[i]
    end = dry[i + 1][0] if i + 1 < len(dry) else 1e300
    before, after = around(distance, t - 500, t), around(distance, t + 300, min(t + 800, end))
    clock_before = around(follow, t - 500, t)
    clock_after = around(follow, t + 300, min(t + 800, end))
    if None in (before, after, clock_before, clock_after):
        continue
    lost = before - after - quiet
    lost_all += lost
    times += 1
    print(f"{(t - dry[0][0]) / 1000:8.1f} s | {before:+7.1f} {after:+7.1f} | {quiet:6.1f} | {lost:+6.1f}"
          f" | {clock_after - clock_before:+6.1f}")
print(f"the position lost {lost_all:.1f} ms of what was heard in {times} times, {lost_all / max(times, 1):.1f} ms each")
EOF
