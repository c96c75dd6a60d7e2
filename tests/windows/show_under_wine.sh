#!/usr/bin/env bash
# usage: show_under_wine.sh ZIP (on an X server: DISPLAY set)
# The show as a Windows user has it: unzipped into a folder, vantrel.exe -w started there under
# Wine 8 in a prefix of its own (HOME points to a temporary folder, so that nothing of the
# user's is touched). Its window is titled "_Vantrel_ (N FPS)", Esc ends it with exit code 0,
# its log starts "- _Vantrel_ Win32<tab>starting" with Windows line ends, and its status line
# reaches standard output. Wine's own sound drivers are left out: the show plays silently.
# Skipped (77) where Wine is not installed.
set -u
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_begin
zip=$1
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  wine_prefix_end
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  wine_program_said
  exit 1
}
mkdir -p "$folder/run"
cd "$folder/run" || exit 1
wine_unzip "$zip" . || fail "the zip cannot be unpacked"
touch out.txt err.txt

started=$(date +%s%N)
wine_prefix_make || fail "wineboot could not make the prefix"
echo "the Wine prefix took $(((($(date +%s%N) - started) / 1000000))) ms"

"$wine" ./vantrel.exe -w >out.txt 2>err.txt &
pid=$!
wine_find_window
echo "window: $(xdotool getwindowname "$window")"

xdotool key --window "$window" Escape
wine_wait_end 20
[ -n "$code" ] || fail "Esc did not end the show within 20 s"
[ "$code" -eq 0 ] || fail "the show ended with exit code $code"

[ "$(head -n 1 _vtl_.log)" = $'- _Vantrel_ Win32\tstarting\r' ] ||
  fail "the log does not start with the Windows line"
lines=$(wc -l <_vtl_.log)
[ "$(grep -c $'\r$' _vtl_.log)" -eq "$lines" ] || fail "the log has lines without CR LF"
tr '\r' '\n' <out.txt | grep -q '^pos ' || fail "no status line on standard output"
echo "PASS"
