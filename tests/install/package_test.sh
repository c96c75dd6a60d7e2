#!/usr/bin/env bash
# The Debian package: it builds, its control file names the libraries the programs link, it
# holds the launchers, the programs, the show's files, the desktop entry and the icons under
# /usr and nothing else, and its desktop entry passes desktop-file-validate and names what the
# package installs.
# Usage: package_test.sh BUILD
set -u
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.txt" 2>&1 ||
  { echo "FAIL: cpack: $(tail -20 "$tmp/cpack.txt")"; exit 1; }
debs=("$tmp"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $(ls "$tmp")"; exit 1; }
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for library in libglfw3 lib3ds-1-3 libvorbisfile3 libsdl2-2.0-0 libpng16-16 libkissfft-float \
  libegl1 libc6; do
  grep -q "\(^\|, \)$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' | sort >"$tmp/contents.txt"
outside=$(grep -v -e '^/$' -e '^/usr/' "$tmp/contents.txt")
[ -z "$outside" ] || fail "files outside /usr: $outside"
wanted=(/usr/bin/vantrel /usr/bin/vantrel-capture /usr/share/vantrel/vantrel
  /usr/share/vantrel/vantrel-capture /usr/share/vantrel/quenvarde.ogg
  /usr/share/applications/vantrel.desktop /usr/share/icons/hicolor/48x48/apps/vantrel.png)
for stem in bgd_g cache particle1 bgd_m font bgd_b korvua tlife rays korvuB korvuC korvuD start end; do
  wanted+=("/usr/share/vantrel/datas/$stem.tga")
done
for n in 1 2 3 4; do wanted+=("/usr/share/vantrel/datas/scene$n.3ds"); done
for path in "${wanted[@]}"; do
  grep -qxF "$path" "$tmp/contents.txt" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$tmp/root"
entry=$tmp/root/usr/share/applications/vantrel.desktop
desktop-file-validate "$entry" >"$tmp/validate.txt" 2>&1 || fail "desktop-file-validate: $(cat "$tmp/validate.txt")"
for exec in $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | sort -u); do
  [ -x "$tmp/root/usr/bin/$exec" ] || fail "the desktop entry runs $exec, which the package lacks"
done
icon=$(sed -n 's/^Icon=//p' "$entry")
ls "$tmp/root/usr/share/icons/hicolor/"*/apps/"$icon.png" >/dev/null 2>&1 ||
  fail "the desktop entry's icon $icon is not in the package"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
