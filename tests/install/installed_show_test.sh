#!/usr/bin/env bash
# The installed show, staged under a temporary DESTDIR with a prefix holding a space: the
# launchers run the real programs from the run folder and from a folder of the caller's, then
# `make uninstall`'s script takes every installed file away again.
# Usage: installed_show_test.sh BUILD SOURCE
set -u
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

stage=$tmp/stage
prefix="/opt/vantrel test"
installed=$stage$prefix
DESTDIR=$stage cmake --install "$build" --component vantrel --prefix "$prefix" >/dev/null ||
  fail "the install failed"
manifest=$build/install_manifest_vantrel.txt
for set in 2x 4x; do
  [ "$(ls "$installed/share/vantrel/datas/$set" | grep -c '\.tga$')" -eq 12 ] ||
    fail "the install lacks pictures of datas/$set: $(ls "$installed/share/vantrel/datas/$set")"
done

caller="$tmp/caller's folder"
mkdir -p "$caller" "$tmp/home"
export HOME=$tmp/home
export XDG_STATE_HOME=$tmp/state
run=$XDG_STATE_HOME/vantrel

# --- The capture, from the caller's folder, with a relative output path ---------------------
(cd "$caller" && "$installed/games/vantrel-capture" --png "frames here" --fps 5 --to 1000 \
  >"$tmp/out.txt" 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "vantrel-capture exited with $code: $(tail -5 "$tmp/out.txt")"
count=$(ls "$caller/frames here" 2>/dev/null | grep -c '^frame_[0-9]*\.png$')
[ "$count" -eq 5 ] || fail "$count frames in the caller's folder, not 5: $(ls -R "$caller")"
[ "$(ls -A "$caller")" = "frames here" ] || fail "more than the frames in the caller's folder: $(ls -A "$caller")"
[ "$(head -n 1 "$run/_vtl_.log")" = $'- _Vantrel_ Win32\tstarting' ] ||
  fail "no log in the run folder $run: $(ls -A "$run")"
for name in datas quenvarde.ogg; do
  [ -L "$run/$name" ] || fail "$run/$name is no link"
  [ "$(readlink -f "$run/$name")" = "$(readlink -f "$installed/share/vantrel/$name")" ] ||
    fail "$run/$name points at $(readlink "$run/$name")"
done

# --- The show itself with no display: it ends at once, after logging its command line ---------
rm -f "$run/_vtl_.log"
(cd "$caller" && env -u DISPLAY -u WAYLAND_DISPLAY "$installed/games/vantrel" -w >/dev/null 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "vantrel exited with $code"
expected=$'- _Vantrel_ Win32\tstarting\n- _Vantrel_ \tswitch to windowed mode\n- _Vantrel_ \trez is 800*600\n'
[ "$(cat "$run/_vtl_.log"; echo .)" = "$expected." ] || fail "the show's log: $(cat "$run/_vtl_.log")"

# --- The same layout as the package's, with the manual pages and the metainfo ------------------
for path in games/vantrel lib/vantrel/vantrel lib/vantrel/vantrel-capture share/vantrel/quenvarde.ogg \
  share/man/man6/vantrel.6.gz share/man/man6/vantrel-capture.6.gz share/doc/vantrel/copyright; do
  [ -e "$installed/$path" ] || fail "the install lacks $path"
done
ls "$installed"/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "the install lacks its metainfo"

# --- A moved tree still runs: the launchers find the rest from where they lie ------------------
moved="$tmp/moved tree"
mv "$installed" "$moved"
said=$("$moved/games/vantrel" --version 2>&1) || fail "the moved vantrel --version failed: $said"
rm -f "$run/_vtl_.log"
(cd "$caller" && env -u DISPLAY -u WAYLAND_DISPLAY "$moved/games/vantrel" -w >/dev/null 2>&1) ||
  fail "the moved vantrel failed"
[ "$(readlink -f "$run/datas")" = "$(readlink -f "$moved/share/vantrel/datas")" ] ||
  fail "the moved tree's run folder links to $(readlink "$run/datas")"
mv "$moved" "$installed"

# --- Uninstalling: every installed file goes, and every folder it leaves empty below games/,
# lib/ and share/; what others put there stays ----------------------------------------------
echo "[Desktop Entry]" >"$installed/share/applications/other.desktop"
DESTDIR=$stage cmake -DMANIFEST="$manifest" -P "$source/packaging/uninstall.cmake" >/dev/null ||
  fail "the uninstall failed"
left=$(cd "$installed" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./games ./lib ./share ./share/applications ./share/applications/other.desktop " ] ||
  fail "left after uninstalling: $left"
[ -f "$run/_vtl_.log" ] || fail "the run folder went with the uninstall"
echo "passed"
