#!/usr/bin/env bash
# usage: zip_contents.sh ZIP
# The Windows zip holds what a double-click needs and nothing it does not: vantrel.exe, a GUI
# program, and vantrel-capture.exe, a console one, both importing only DLLs that Windows has of
# its own (Wine's stand-ins for them are the list), the show's files and the text files with
# Windows line ends.
set -u
zip=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
unzip -q "$zip" -d "$folder" || fail "cannot unzip $zip"

for item in vantrel.exe vantrel-capture.exe quenvarde.ogg LICENSE.txt README.txt datas/scene1.3ds datas/font.tga; do
  [ -f "$folder/$item" ] || fail "no $item in the zip"
done
for text in LICENSE.txt README.txt; do
  lines=$(wc -l <"$folder/$text")
  crlf=$(grep -c $'\r$' "$folder/$text")
  [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] ||
    fail "$text: $crlf of $lines lines end in CR LF"
done
grep -q 'Vantrel [0-9][0-9.]* for Windows' "$folder/README.txt" || fail "README.txt names no version"

windows_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
# each program with the subsystem objdump names for it
for checked in "vantrel.exe:Windows GUI" "vantrel-capture.exe:Windows CUI"; do
  program=${checked%%:*} subsystem=${checked#*:}
  headers=$(x86_64-w64-mingw32-objdump -p "$folder/$program") || fail "objdump cannot read $program"
  grep -q "Subsystem.*($subsystem)" <<<"$headers" || fail "$program is not a $subsystem program"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  [ -n "$imports" ] || fail "$program imports nothing"
  for dll in $imports; do
    [ -f "$windows_dlls/${dll,,}" ] || fail "$program imports $dll, which is not one of Windows' own"
  done
  echo "$program imports $(wc -w <<<"$imports") of Windows' own DLLs: $(tr '\n' ' ' <<<"$imports")"
done
