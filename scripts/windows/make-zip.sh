#!/usr/bin/env bash
# usage: make-zip.sh ZIP RELEASE_DATE LINUX_SHOW_DIR LICENSE README NFO PROGRAM...
# Writes the Windows zip, everything in one folder named after the release, as the zip is
# (vantrel-<version>-win64): the programs, datas/ and quenvarde.ogg from the Linux build's run
# folder; LICENSE.txt, README.txt and vantrel.nfo with Windows line ends (@VERSION@ filled from
# the zip's name, @DATE@ with the release's date); screenshot.png, a frame of part five made by
# the Linux build's capture, which gives the same bytes on every run. Entries in name order,
# every one dated at noon on the release's date, no extra attributes: the same inputs give the
# same bytes.
set -euo pipefail
export TZ=UTC
zip=$1 date=$2 show=$3 license=$4 readme=$5 nfo=$6
shift 6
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
