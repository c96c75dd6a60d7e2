#!/usr/bin/env bash
# usage: make-zip.sh ZIP RELEASE_DATE LINUX_SHOW_DIR LICENSE README NFO SOURCES PROGRAM...
# Writes the Windows zip, everything in one folder named after the release, as the zip is
# (vantrel-<version>-win64): the programs, datas/ and quenvarde.ogg from the Linux build's run
# folder; LICENSE.txt, README.txt and vantrel.nfo with Windows line ends (@VERSION@ filled from
# the zip's name, @DATE@ with the release's date); screenshot.png, a frame of part five made by
# the Linux build's capture, which gives the same bytes on every run; licences/, the notices of
# the libraries linked into the programs, from their sources in SOURCES (build-deps.sh's
# deps/src), of the runtime mingw-w64 links in and of the fonts the lettering is drawn from,
# from their Debian packages' copyright files. Entries in name order,
# every one dated at noon on the release's date, no extra attributes: the same inputs give the
# same bytes.
set -euo pipefail
export TZ=UTC
zip=$1 date=$2 show=$3 license=$4 readme=$5 nfo=$6 sources=$7
shift 7
for needed in "$show/quenvarde.ogg" "$show/datas" "$show/vantrel-capture"; do
  [ -e "$needed" ] || {
    echo "make-zip: no $needed: build the show for Linux first (make)" >&2
    exit 1
  }
done
top=$(basename "$zip" .zip)
version=$(sed -E 's/^vantrel-(.*)-win64$/\1/' <<<"$top")
stage=$(mktemp -d "${zip%.zip}.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder=$stage/$top
mkdir "$folder"
cp "$@" "$folder/"
cp -r "$show/datas" "$show/quenvarde.ogg" "$folder/"
windows_text() { sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/g" -e 's/\r$//' -e 's/$/\r/' "$1"; }
windows_text "$license" >"$folder/LICENSE.txt"
windows_text "$readme" >"$folder/README.txt"
windows_text "$nfo" >"$folder/vantrel.nfo"
# licences/NAME.txt: the files that make up each notice, one after another
mkdir "$folder/licences"
notice() {
  local name=$1 file
  shift
  for file in "$@"; do
    [ -f "$file" ] || {
      echo "make-zip: no licence $file for $name" >&2
      exit 1
    }
  done
  cat "$@" | windows_text /dev/stdin >"$folder/licences/$name.txt"
}
notice SDL2 "$sources"/libsdl2/*/LICENSE.txt
notice libogg "$sources"/libogg/*/COPYING
notice libvorbis "$sources"/libvorbis/*/COPYING
# lib3ds's COPYING is autotools' GPL; its sources are under the LGPL 2.1, as each file's
# header says: that header, then the LGPL's text
sed -n '1,/\*\//p' "$sources"/lib3ds/*/lib3ds/file.c | grep -v '\$Id' >"$stage/lib3ds-header"
notice lib3ds "$stage/lib3ds-header" /usr/share/common-licenses/LGPL-2.1
notice kissfft "$sources"/kissfft/*/COPYING "$sources"/kissfft/*/LICENSES/BSD-3-Clause
notice pixman "$sources"/pixman/*/COPYING
notice libpng "$sources"/libpng1.6/*/LICENSE
notice zlib "$sources"/zlib/*/LICENSE
notice mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright
notice DejaVu-fonts /usr/share/doc/fonts-dejavu-core/copyright
# part five's flower at 80.5 s
shot=$stage/shot
if ! (cd "$show" && ./vantrel-capture --png "$shot" --fps 10 --from 80500 --to 80600) \
  >"$stage/shot.txt" 2>&1 || [ ! -f "$shot/frame_000805.png" ]; then
  echo "make-zip: the screenshot could not be captured: $(tail -c 300 "$stage/shot.txt")" >&2
  exit 1
fi
cp "$shot/frame_000805.png" "$folder/screenshot.png"
find "$folder" -exec touch -h -d "$date 12:00:00" {} +
rm -f "$zip.new"
(cd "$stage" && find "$top" | LC_ALL=C sort | zip -q -X -D -9 "$zip.new" -@)
mv "$zip.new" "$zip"
