#!/usr/bin/env bash
# The questions a program answers before anything starts: --help, -h and --version print and
# exit 0, with no window made, no log written and nothing on standard error; with no display,
# and under an X server, watched for any window made (x11_window_watch). Any other argument
# keeps the show's rule, and a first letter W or w still chooses the window beside a question.
# Usage: help_and_version.sh VANTREL VANTREL_CAPTURE WATCH VERSION  (with DISPLAY set for WATCH)
set -u
vantrel=$1
capture=$2
watch=$3
version=$4
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X server for the watched runs"; exit 1; }

# program, arguments, and a pattern the whole of standard output must match
cases=(
  "$vantrel|--help|^usage: vantrel "
  "$vantrel|-h|^usage: vantrel "
  "$vantrel|--version|^vantrel $version$"
  "$vantrel|-w --version|^vantrel $version$"
  "$vantrel|--window -h|^usage: vantrel "
  "$capture|--version|^vantrel-capture $version$"
  "$capture|--version -o x.mp4|^vantrel-capture $version$"
)
# what --help must speak of: the window choice, the keys, every variable a user may set
help_words=("-w" "W or w" Esc "Page Up" "Page Down" VANTREL_VIDEO VANTREL_SWAP_INTERVAL VANTREL_PRESENT
  VANTREL_SOUND_OUTPUT SDL_AUDIODRIVER VANTREL_RESOLUTION VANTREL_AA VANTREL_CLOCK_LOG
  VANTREL_AV_OFFSET_MS)

for entry in "${cases[@]}"; do
  IFS='|' read -r program args pattern <<<"$entry"
  name="$(basename "$program") $args"
  for where in none x; do
    rm -f _vtl_.log out.txt err.txt
    if [ $where = none ]; then
      env -u DISPLAY -u WAYLAND_DISPLAY "$program" $args >out.txt 2>err.txt
      code=$?
    else
      "$watch" "$program" $args >out.txt 2>err.txt
      code=$?
      made=$(sed -n 's/^windows //p' out.txt)
      sed -i '/^windows [0-9]*$/d' out.txt
      [ "$made" = 0 ] || fail "$name under X: ${made:-no count of} windows made"
    fi
    [ "$code" -eq 0 ] || fail "$name ($where): exit code $code: $(head -c 300 err.txt)"
    [ ! -s err.txt ] || fail "$name ($where): wrote to standard error: $(head -c 300 err.txt)"
    [ ! -e _vtl_.log ] || fail "$name ($where): wrote the log _vtl_.log"
    [ "$(ls -A)" = "$(printf 'err.txt\nout.txt')" ] || fail "$name ($where): left $(ls -A | tr '\n' ' ')"
    grep -q -- "$pattern" out.txt || fail "$name ($where): printed $(head -c 300 out.txt)"
    if [ "$args" = --help ]; then
      for word in "${help_words[@]}"; do
        grep -qF -- "$word" out.txt || fail "--help does not speak of $word"
      done
      long=$(awk 'length > 79' out.txt)
      [ -z "$long" ] || fail "--help has lines over 79 columns: $long"
    fi
  done
done

# Only the exact questions: near misses keep the rule, which makes them do nothing (no window,
# so with no display start-up ends at once with the start line alone in the log) ...
for args in --Help -H -help --version=1 --versions -hw; do
  rm -f _vtl_.log
  env -u DISPLAY -u WAYLAND_DISPLAY "$vantrel" $args >out.txt 2>&1
  code=$?
  [ "$code" -eq 0 ] || fail "'$args': exit code $code"
  [ "$(cat _vtl_.log 2>/dev/null)" = $'- _Vantrel_ Win32\tstarting' ] ||
    fail "'$args' is not ignored: the log holds $(cat _vtl_.log 2>/dev/null)"
done
# ... and a W still asks for the window: both of the rule's lines are logged.
rm -f _vtl_.log
env -u DISPLAY -u WAYLAND_DISPLAY "$vantrel" --windowed-help >/dev/null 2>&1
grep -q 'switch to windowed mode' _vtl_.log 2>/dev/null || fail "'--windowed-help' does not choose the window"

# The watch itself sees a window when one is made: the show in a window, stopped at once.
rm -f _vtl_.log
made=$("$watch" timeout -s TERM 4 "$vantrel" -w 2>/dev/null | sed -n 's/^windows //p')
[ "${made:-0}" -gt 0 ] || fail "the watch saw no window made by vantrel -w"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
