#!/usr/bin/env bash
# What the package says about the show, as installed: the manual pages format without a warning
# and name what they document, the AppStream metadata validates without a remark and names the
# package's desktop entry, its release and a content rating, the copyright file is machine-
# readable and names the font drawn into the pictures, and the changelog's release is the
# package's version.
# Usage: package_metadata.sh DEB_DIR
set -u
debs=("$1"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $1"; exit 1; }
deb=${debs[0]}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root
version=$(dpkg-deb -f "$deb" Version)

# --- the manual pages --------------------------------------------------------------------------
for page in vantrel vantrel-capture; do
  file=$root/usr/share/man/man6/$page.6.gz
  [ -f "$file" ] || { fail "no manual page $page(6)"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >"$tmp/$page.txt")
  [ -z "$warnings" ] || fail "man --warnings on $page(6): $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS"; do
    grep -q "^$section" "$tmp/$page.txt" || fail "$page(6) has no section $section"
  done
  grep -q -- "--version" "$tmp/$page.txt" || fail "$page(6) does not speak of --version"
  grep -q "Vantrel ${version%-*}" "$tmp/$page.txt" || fail "$page(6) does not carry the version ${version%-*}"
done
for word in "W or w" Esc "Page Up" "Page Down" VANTREL_SWAP_INTERVAL VANTREL_PRESENT \
  VANTREL_SOUND_OUTPUT SDL_AUDIODRIVER VANTREL_RESOLUTION VANTREL_AA VANTREL_CLOCK_LOG \
  VANTREL_AV_OFFSET_MS _vtl_.log; do
  grep -qF -- "$word" "$tmp/vantrel.txt" || fail "vantrel(6) does not speak of $word"
done
for word in --png --fps --from --to --size --aa --preset --data --draw-all ffmpeg; do
  grep -qF -- "$word" "$tmp/vantrel-capture.txt" || fail "vantrel-capture(6) does not speak of $word"
done

# --- the AppStream metadata --------------------------------------------------------------------
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ] || [ ! -f "${metainfo[0]}" ]; then
  fail "not one metainfo file: $(ls "$root/usr/share/metainfo" 2>&1)"
else
  file=${metainfo[0]}
  validation=$(appstreamcli validate --no-net --pedantic "$file" 2>&1)
  code=$?
  remarks=$(grep -E '^[EWIP]: ' <<<"$validation")
  [ "$code" -eq 0 ] && [ -z "$remarks" ] || fail "appstreamcli validate: $validation"
  id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$file")
  [ "$(basename "$file")" = "$id.metainfo.xml" ] || fail "$(basename "$file") is not named after its id $id"
  desktop=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$file")
  [ -n "$desktop" ] && [ -f "$root/usr/share/applications/$desktop" ] ||
    fail "the metainfo's launchable '$desktop' is not a desktop entry of the package"
  grep -q "<release version=\"${version%-*}\" date=\"[0-9-]*\"" "$file" ||
    fail "no release ${version%-*} in the metainfo"
  grep -q '<content_rating type="oars-1.1"' "$file" || fail "no content rating in the metainfo"
fi

# --- the copyright file and the changelog ------------------------------------------------------
copyright=$root/usr/share/doc/vantrel/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable: $(head -n 1 "$copyright")"
for word in "License: Expat" "License: Bitstream-Vera" DejaVu datas/start.tga; do
  grep -qF -- "$word" "$copyright" || fail "the copyright file does not name $word"
done
changelog=$root/usr/share/doc/vantrel/changelog.Debian.gz
first=$(zcat "$changelog" 2>/dev/null | head -n 1)
[ "$first" = "vantrel ($version) unstable; urgency=medium" ] || fail "the changelog starts with: $first"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
zcat "$changelog" | grep -qF -- " -- $maintainer  " || fail "the changelog is not signed by $maintainer"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
