#!/usr/bin/env bash
# The launchers against a stand-in program that records its folder, its arguments and its
# process id: what reaches the program, from where it runs, how the run folder is chosen and
# kept, and what the launcher says when it cannot run the program.
# Usage: launcher_test.sh BUILD
set -u
export LC_ALL=C
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The installed launchers, beside stand-ins for the programs and the show's files.
stage=$tmp/stage
DESTDIR=$stage cmake --install "$build" --component vantrel --prefix /usr >/dev/null ||
  { echo "FAIL: the install failed"; exit 1; }
bin=$tmp/tree/games
programs=$tmp/tree/lib/vantrel
share=$tmp/tree/share/vantrel
mkdir -p "$bin" "$programs" "$share/datas"
cp "$stage/usr/games/vantrel" "$stage/usr/games/vantrel-capture" "$bin/"
echo "installed music" >"$share/quenvarde.ogg"
for program in vantrel vantrel-capture; do
  cat >"$programs/$program" <<'EOF'
#!/usr/bin/env bash
printf '%s\0' "$$" "$PWD" "$@" >"$STUB_OUT"
exit "${STUB_EXIT:-0}"
EOF
  chmod +x "$programs/$program"
done

caller="$tmp/the caller"
mkdir -p "$caller" "$tmp/home"
export HOME=$tmp/home
export XDG_STATE_HOME=$tmp/state
export STUB_OUT=$tmp/stub.out
run=$XDG_STATE_HOME/vantrel

# expect PROGRAM GIVEN... :: EXPECTED...: runs the launcher from the caller's folder and compares
# the folder and the arguments the program got.
expect() {
  local program=$1 given=() wanted=()
  shift
  while [ "$1" != "::" ]; do given+=("$1"); shift; done
  shift
  wanted=("$@")
  rm -f "$STUB_OUT"
  (cd "$caller" && "$bin/$program" "${given[@]}" 2>"$tmp/err.txt")
  local code=$? got=()
  [ "$code" -eq 0 ] || { fail "$program ${given[*]}: exit code $code: $(cat "$tmp/err.txt")"; return; }
  mapfile -d '' got <"$STUB_OUT"
  [ "${got[1]}" = "$run" ] || fail "$program ${given[*]}: ran in ${got[1]}, not $run"
  got=("${got[@]:2}")
  [ "${got[*]@Q}" = "${wanted[*]@Q}" ] || fail "$program ${given[*]@Q}: got ${got[*]@Q}, not ${wanted[*]@Q}"
}

C=$caller
# The capture's paths are the caller's; every other argument passes as it is.
expect vantrel-capture -o show.mp4 :: -o "$C/show.mp4"
expect vantrel-capture --output sub/show.mp4 --fps 30 :: --output "$C/sub/show.mp4" --fps 30
expect vantrel-capture --output=a=b.mp4 :: "--output=$C/a=b.mp4"
expect vantrel-capture --png "two words" --from 1000 --to 2000 :: --png "$C/two words" --from 1000 --to 2000
expect vantrel-capture --png=frames --preset veryfast :: "--png=$C/frames" --preset veryfast
expect vantrel-capture --data ../show -o /abs/x.mp4 :: --data "$C/../show" -o /abs/x.mp4
expect vantrel-capture --data=. :: "--data=$C/."
# values of other options, and whatever follows a later -h, are no paths of the capture's
expect vantrel-capture --fps -o x :: --fps -o x
expect vantrel-capture --fps 5 -h -o x :: --fps 5 -h -o x
# -h as the value of -o is a name
expect vantrel-capture -o -h :: -o "$C/-h"
# an empty or missing value is left for the capture to report
expect vantrel-capture -o "" :: -o ""
expect vantrel-capture --png :: --png
expect vantrel-capture "*" '$HOME' 'a;b' "~" :: "*" '$HOME' 'a;b' "~"
expect vantrel -w "a b" "" "*" '$(x)' :: -w "a b" "" "*" '$(x)'
expect vantrel ::

# Questions about the program go to it as they are, from the caller's folder, and make no run
# folder: any argument of the show's, the first of the capture's.
for given in "vantrel --help" "vantrel -w -h" "vantrel x --version" "vantrel-capture -h -o x" \
  "vantrel-capture --version"; do
  rm -rf "$XDG_STATE_HOME" "$STUB_OUT"
  (cd "$caller" && "$bin"/$given 2>"$tmp/err.txt") || fail "$given: exit code $?: $(cat "$tmp/err.txt")"
  mapfile -d '' got <"$STUB_OUT"
  [ "${got[1]}" = "$caller" ] || fail "$given: ran in ${got[1]}, not the caller's folder"
  [ "${got[*]:2}" = "${given#* }" ] || fail "$given: the program got ${got[*]:2}"
  [ ! -e "$XDG_STATE_HOME" ] || fail "$given: made $(find "$XDG_STATE_HOME")"
done

# The program takes the launcher's place: same process, and its exit code comes back.
(cd "$caller" && STUB_EXIT=7 exec "$bin/vantrel" -w) &
pid=$!
wait "$pid"
code=$?
[ "$code" -eq 7 ] || fail "the program's exit code 7 came back as $code"
mapfile -d '' got <"$STUB_OUT"
[ "${got[0]}" = "$pid" ] || fail "the program ran as process ${got[0]}, not as the launcher's $pid"

# A stale link is replaced; a file of the user's own is used and kept.
rm -rf "$run"
mkdir -p "$run"
ln -s /nowhere "$run/datas"
echo "my own music" >"$run/quenvarde.ogg"
(cd "$caller" && "$bin/vantrel" 2>"$tmp/err.txt") || fail "the launch with a stale link failed"
[ "$(readlink "$run/datas")" = "$share/datas" ] || fail "the stale link still points at $(readlink "$run/datas")"
[ "$(cat "$run/quenvarde.ogg")" = "my own music" ] || fail "the user's own music was replaced"
grep -q "using your own quenvarde.ogg" "$tmp/err.txt" || fail "no word of the user's own music: $(cat "$tmp/err.txt")"
[ -z "$(ls -A "$run" | grep '^\.')" ] || fail "leftovers in the run folder: $(ls -A "$run")"

# Where the run folder is, and what is said when there can be none.
# state  home  code  where the run folder is, or what is said
cases=(
  "rel/state|$HOME|0|$HOME/.local/state/vantrel"
  "-|$HOME|0|$HOME/.local/state/vantrel"
  "$tmp/a file|$HOME|125|cannot make the run folder $tmp/a file/vantrel: Not a directory"
  "-|-|125|no run folder: neither XDG_STATE_HOME nor HOME is an absolute path"
  "|relative|125|no run folder: neither XDG_STATE_HOME nor HOME is an absolute path"
)
touch "$tmp/a file"
for entry in "${cases[@]}"; do
  IFS='|' read -r state home want_code want <<<"$entry"
  settings=()
  [ "$state" = "-" ] && settings+=(-u XDG_STATE_HOME) || settings+=("XDG_STATE_HOME=$state")
  [ "$home" = "-" ] && settings+=(-u HOME) || settings+=("HOME=$home")
  rm -rf "$HOME/.local" "$STUB_OUT"
  (cd "$caller" && env "${settings[@]}" "$bin/vantrel" 2>"$tmp/err.txt")
  code=$?
  [ "$code" -eq "$want_code" ] || { fail "$entry: exit code $code: $(cat "$tmp/err.txt")"; continue; }
  if [ "$code" -eq 0 ]; then
    mapfile -d '' got <"$STUB_OUT"
    [ "${got[1]}" = "$want" ] || fail "$entry: ran in ${got[1]}"
  else
    [ "$(cat "$tmp/err.txt")" = "vantrel: $want" ] || fail "$entry: said $(cat "$tmp/err.txt")"
    [ ! -e "$STUB_OUT" ] || fail "$entry: the program ran all the same"
  fi
done

# Without the installed program.
rm "$programs/vantrel-capture"
(cd "$caller" && "$bin/vantrel-capture" -o x.mp4 2>"$tmp/err.txt")
code=$?
[ "$code" -eq 127 ] || fail "without the program: exit code $code"
grep -q "the installed program is missing: no $programs/vantrel-capture" "$tmp/err.txt" ||
  fail "without the program: said $(cat "$tmp/err.txt")"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
