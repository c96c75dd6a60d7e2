#!/usr/bin/env bash
# usage: zip_contents.sh ZIP [ICON_DIR]
# The Windows zip holds what a double-click needs and nothing it does not, all in one folder
# named after the zip: vantrel.exe, a GUI program, and vantrel-capture.exe, a console one, both
# importing only DLLs that Windows has of its own (Wine's stand-ins for them are the list), the
# show's files, the text files with Windows line ends (vantrel.nfo plain ASCII in 80 columns,
# naming the release and its date), the licences of the libraries linked in and an 800x600
# screenshot. vantrel.exe carries the show's icon at 32 to 256 pixels (with ICON_DIR, the
# Linux build's baked icons: its 256 pixels are that PNG), a version resource with the zip's
# version, and a manifest that makes it per-monitor DPI aware.
set -u
zip=$1 icon_dir=${2:-}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
unzip -q "$zip" -d "$folder" || fail "cannot unzip $zip"
top=$(basename "$zip" .zip)
outside=$(unzip -Z1 "$zip" | grep -v "^$top/")
[ -z "$outside" ] || fail "entries outside the folder $top: $(head -n 3 <<<"$outside")"
zip_folder=$folder/$top

for item in vantrel.exe vantrel-capture.exe quenvarde.ogg LICENSE.txt README.txt vantrel.nfo \
  screenshot.png datas/scene1.3ds datas/font.tga datas/2x/start.tga datas/4x/start.tga; do
  [ -f "$zip_folder/$item" ] || fail "no $item in the zip"
done
# the notices of what the programs link: the libraries built from Debian's sources, mingw-w64's
# runtime, the fonts of the lettering
for library in SDL2 libogg libvorbis lib3ds kissfft pixman libpng zlib mingw-w64-runtime \
  DejaVu-fonts; do
  [ -s "$zip_folder/licences/$library.txt" ] || fail "no licence of $library in the zip"
done
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$zip_folder/licences/lib3ds.txt" ||
  fail "licences/lib3ds.txt is not the LGPL"
for text in LICENSE.txt README.txt vantrel.nfo $(cd "$zip_folder" && echo licences/*.txt); do
  lines=$(wc -l <"$zip_folder/$text")
  crlf=$(grep -c $'\r$' "$zip_folder/$text")
  [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] ||
    fail "$text: $crlf of $lines lines end in CR LF"
done
grep -q 'Vantrel [0-9][0-9.]* for Windows' "$zip_folder/README.txt" || fail "README.txt names no version"
grep -qF "$top" "$zip_folder/README.txt" || fail "README.txt does not name the folder $top"
nfo=$zip_folder/vantrel.nfo
wide=$(tr -d '\r' <"$nfo" | awk 'length > 80 { print NR ": " length }')
[ -z "$wide" ] || fail "vantrel.nfo has lines over 80 columns: $wide"
LC_ALL=C grep -q '[^ -~'$'\r'']' "$nfo" && fail "vantrel.nfo is not plain ASCII"
release_version=$(sed -E 's/^vantrel-(.*)-win64$/\1/' <<<"$top")
grep -q "version \.* $release_version"$'\r$' "$nfo" || fail "vantrel.nfo names no version $release_version"
grep -q 'date \.* [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}'$'\r$' "$nfo" || fail "vantrel.nfo names no date"
grep -q '@[A-Z]*@' "$zip_folder/README.txt" "$nfo" && fail "a placeholder is left in the text files"
# the PNG's own header: its signature, then IHDR's width and height
shot=$(od -An -tx1 -N24 "$zip_folder/screenshot.png" | tr -d ' \n')
[ "${shot:0:16}" = 89504e470d0a1a0a ] || fail "screenshot.png is no PNG"
[ "${shot:32:16}" = 0000032000000258 ] || fail "screenshot.png is not 800x600: ${shot:32:16}"

windows_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
# each program with the subsystem objdump names for it
for checked in "vantrel.exe:Windows GUI" "vantrel-capture.exe:Windows CUI"; do
  program=${checked%%:*} subsystem=${checked#*:}
  headers=$(x86_64-w64-mingw32-objdump -p "$zip_folder/$program") || fail "objdump cannot read $program"
  grep -q "Subsystem.*($subsystem)" <<<"$headers" || fail "$program is not a $subsystem program"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  [ -n "$imports" ] || fail "$program imports nothing"
  for dll in $imports; do
    [ -f "$windows_dlls/${dll,,}" ] || fail "$program imports $dll, which is not one of Windows' own"
  done
  echo "$program imports $(wc -w <<<"$imports") of Windows' own DLLs: $(tr '\n' ' ' <<<"$imports")"
done
# the resources, read back with icoutils' wrestool and icotool
exe=$zip_folder/vantrel.exe
version=$(basename "$zip" | sed -E 's/^vantrel-(.*)-win64\.zip$/\1/')
wrestool -x -t group_icon "$exe" >"$folder/icon.ico" 2>/dev/null && [ -s "$folder/icon.ico" ] ||
  fail "vantrel.exe has no icon"
sizes=$(icotool -l "$folder/icon.ico" | sed -E 's/.*--width=([0-9]+) --height=([0-9]+).*/\1x\2/' | tr '\n' ' ')
[ "$sizes" = "32x32 48x48 64x64 128x128 256x256 " ] || fail "the icon's sizes are $sizes"
if [ -n "$icon_dir" ]; then
  icotool -x -w 256 -o "$folder/icon-256.png" "$folder/icon.ico" ||
    fail "the icon's 256 pixels cannot be read"
  cmp -s "$folder/icon-256.png" "$icon_dir/256x256/apps/vantrel.png" ||
    fail "the icon's 256 pixels are not the baked icon"
fi
resources=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null) || fail "windres cannot read vantrel.exe's resources"
grep -qF "FILEVERSION ${version//./, }, 0" <<<"$resources" || fail "the version resource is not $version"
grep -qF "VALUE \"ProductVersion\", \"$version\"" <<<"$resources" || fail "no product version $version"
manifest=$(wrestool -x --raw -t 24 -n 1 "$exe" 2>/dev/null)
grep -q '<dpiAwareness[^>]*>PerMonitorV2' <<<"$manifest" || fail "the manifest makes it no per-monitor V2 DPI aware program"
echo "vantrel.exe: icon at $sizes; version $version; per-monitor DPI aware"
