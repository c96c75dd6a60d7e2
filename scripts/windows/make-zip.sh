#!/usr/bin/env bash
# usage: make-zip.sh ZIP RELEASE_DATE LINUX_SHOW_DIR LICENSE README PROGRAM...
# Writes the Windows zip: the programs, datas/ and quenvarde.ogg from the Linux build's run
# folder, LICENSE.txt and README.txt with Windows line ends (the README's @VERSION@ filled from
# the zip's name). Entries in name order, every one dated at noon on the release's date, no
# extra attributes: the same inputs give the same bytes.
set -euo pipefail
export TZ=UTC
zip=$1 date=$2 show=$3 license=$4 readme=$5
shift 5
for needed in "$show/quenvarde.ogg" "$show/datas"; do
  [ -e "$needed" ] || {
    echo "make-zip: no $needed: build the show for Linux first (make)" >&2
    exit 1
  }
done
version=$(basename "$zip" | sed -E 's/^vantrel-(.*)-win64\.zip$/\1/')
stage=$(mktemp -d "${zip%.zip}.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$@" "$stage/"
cp -r "$show/datas" "$show/quenvarde.ogg" "$stage/"
sed -e 's/\r$//' -e 's/$/\r/' "$license" >"$stage/LICENSE.txt"
sed -e "s/@VERSION@/$version/" -e 's/\r$//' -e 's/$/\r/' "$readme" >"$stage/README.txt"
find "$stage" -exec touch -h -d "$date 12:00:00" {} +
rm -f "$zip.new"
(cd "$stage" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort |
  zip -q -X -D -9 "$zip.new" -@)
mv "$zip.new" "$zip"
