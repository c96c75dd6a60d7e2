#!/usr/bin/env bash
# fetch_peer.sh DEST: the TGA peer pictures in DEST, once: Pillow's test pictures from Debian's
# source package of Pillow (apt-get source, through a private apt configuration made from this
# machine's own apt sources, scripts/apt-sources.sh), and the two that Debian 12's Pillow is too
# old to have, kept in tests/textures/peer/. Only the pictures are kept; the source package's
# files are removed. A DEST that holds them all already is left as it is, with no download.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dest=$(realpath -m "$1")
say() { echo "tga peer: $*"; }

common=(1x1_l.png 200x32_l.png 200x32_la.png 200x32_p.png 200x32_rgb.png 200x32_rgba.png)
for mode in l la p rgb rgba; do
  for size in 1x1 200x32; do
    [ "$size" = 1x1 ] && [ "$mode" != l ] && continue
    for kind in bl_raw bl_rle tl_raw tl_rle; do common+=("${size}_${mode}_$kind.tga"); done
  done
done
images=(cross_scan_line.png cross_scan_line.tga cross_scan_line_truncated.tga la.tga
  p_16.tga rgb32rle.tga rgb32rle_bottom_right.tga rgb32rle_top_right.tga tga_id_field.tga)
kept=(p_8.tga rgba16.tga)

complete() {
  local name
  for name in "${common[@]}" "${images[@]}" "${kept[@]}"; do
    [ -f "$dest/$name" ] || return 1
  done
}
complete && exit 0

work=$dest.fetch
rm -rf "$work"
mkdir -p "$work/source"
trap 'rm -rf "$work"' EXIT
. "$root/scripts/apt-sources.sh"
apt_private "$work/apt" deb-src
(cd "$work/source" && apt-get source -qq --download-only pillow) ||
  { echo "tga peer: apt-get source pillow failed" >&2; exit 1; }
tarball=$(ls "$work/source"/pillow_*.orig.tar.* | head -n1)
say "taking Pillow's test pictures from Debian's $(basename "$tarball")"
patterns=("*/Tests/images/tga/common/*")
for name in "${images[@]}"; do patterns+=("*/Tests/images/$name"); done
tar -xf "$tarball" -C "$work/source" --wildcards --no-anchored "${patterns[@]}"

mkdir -p "$dest"
missing=()
for name in "${common[@]}"; do
  file=$(find "$work/source" -path "*/Tests/images/tga/common/$name" | head -n1)
  [ -n "$file" ] && cp "$file" "$dest/" || missing+=("$name")
done
for name in "${images[@]}"; do
  file=$(find "$work/source" -path "*/Tests/images/$name" | head -n1)
  [ -n "$file" ] && cp "$file" "$dest/" || missing+=("$name")
done
for name in "${kept[@]}"; do cp "$here/peer/$name" "$dest/"; done
if [ ${#missing[@]} -gt 0 ]; then
  echo "tga peer: $(basename "$tarball") lacks ${missing[*]}" >&2
  exit 1
fi
complete
