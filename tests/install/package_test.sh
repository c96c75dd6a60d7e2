#!/usr/bin/env bash
# The Debian package: its control file names the libraries the programs link and a maintainer,
# it holds the launchers in /usr/games, the programs in /usr/lib/vantrel, the show's files, the
# desktop entry, the icons, the metainfo, the manual pages, the copyright file and the changelog
# under /usr and nothing else, and its desktop entry passes desktop-file-validate and names what
# the package installs.
# Usage: package_test.sh DEB_DIR (from package_build.sh)
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

debs=("$1"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $1"; exit 1; }
deb=${debs[0]}

maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -qE '^[^<>]+ <[^@<> ]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' <<<"$maintainer" ||
  fail "the Maintainer is no name and mail address: $maintainer"
long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "description lines over 80 columns: $long"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libx11-6 lib3ds-1-3 libvorbisfile3 libsdl2-2.0-0 libpng16-16 libkissfft-float \
  libegl1 libc6; do
  grep -q "\(^\|, \)$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' | sort >"$tmp/contents.txt"
outside=$(grep -v -e '^/$' -e '^/usr/' "$tmp/contents.txt")
[ -z "$outside" ] || fail "files outside /usr: $outside"
# the launchers are the only commands, in /usr/games
commands=$(grep -e '^/usr/bin/.' -e '^/usr/games/.' "$tmp/contents.txt" | tr '\n' ' ')
[ "$commands" = "/usr/games/vantrel /usr/games/vantrel-capture " ] || fail "commands: $commands"
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$tmp/contents.txt" || fail "the package lacks its metainfo"
wanted=(/usr/games/vantrel /usr/games/vantrel-capture /usr/lib/vantrel/vantrel
  /usr/lib/vantrel/vantrel-capture /usr/share/vantrel/quenvarde.ogg
  /usr/share/applications/vantrel.desktop /usr/share/icons/hicolor/48x48/apps/vantrel.png
  /usr/share/man/man6/vantrel.6.gz /usr/share/man/man6/vantrel-capture.6.gz
  /usr/share/doc/vantrel/copyright /usr/share/doc/vantrel/changelog.Debian.gz)
for stem in bgd_g cache particle1 bgd_m font bgd_b korvua tlife rays korvuB korvuC korvuD start end; do
  wanted+=("/usr/share/vantrel/datas/$stem.tga")
done
for n in 1 2 3 4; do wanted+=("/usr/share/vantrel/datas/scene$n.3ds"); done
# the denser sets, of the pictures the show draws
for set in 2x 4x; do
  for stem in bgd_g cache bgd_m bgd_b korvua tlife rays korvuB korvuC korvuD start end; do
    wanted+=("/usr/share/vantrel/datas/$set/$stem.tga")
  done
done
for path in "${wanted[@]}"; do
  grep -qxF "$path" "$tmp/contents.txt" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$tmp/root"
# architecture-dependent programs stay out of share/
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] &&
    fail "a program in share/: ${file#"$tmp/root"}"
done < <(find "$tmp/root/usr/share" -type f -print0)
entry=$tmp/root/usr/share/applications/vantrel.desktop
desktop-file-validate "$entry" >"$tmp/validate.txt" 2>&1 || fail "desktop-file-validate: $(cat "$tmp/validate.txt")"
for exec in $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | sort -u); do
  [ -x "$tmp/root/usr/games/$exec" ] || fail "the desktop entry runs $exec, which the package lacks"
done
icon=$(sed -n 's/^Icon=//p' "$entry")
ls "$tmp/root/usr/share/icons/hicolor/"*/apps/"$icon.png" >/dev/null 2>&1 ||
  fail "the desktop entry's icon $icon is not in the package"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
