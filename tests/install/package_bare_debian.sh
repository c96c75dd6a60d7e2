#!/usr/bin/env bash
# The package on a bare Debian, as a new user's minimal system has it: a Debian of this
# machine's release made by debootstrap --variant=minbase, from the mirror and suite of this
# machine's own apt sources (scripts/apt-sources.sh), with those sources in it. In it:
# `apt-get install ./vantrel_*.deb` brings what the package depends on and recommends; both
# programs answer --version; a PNG capture writes this build's frames byte for byte; without
# Mesa's drivers the capture fails naming the package that has them; with ffmpeg installed, a
# video capture writes H.264 with AAC; `apt-get purge` leaves no file of the package. Each step
# and what it gave is in OUT/bare-debian.txt.
# The bare system is made once and kept in CACHE (about 200 MB), made again when the mirror or
# suite changes; the packages apt downloads are kept there too. Each run works on a copy, in
# mount and process namespaces of its own, which take their mounts with them when it ends.
# Needs root: skipped (77) without it.
# Usage: package_bare_debian.sh DEB_DIR SHOW_DIR CACHE
set -u
export LC_ALL=C
debs=("$1"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $1"; exit 1; }
deb=${debs[0]}
show=$2
cache=$(realpath -m "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: debootstrap and chroot need root"; exit 77; }
for tool in debootstrap unshare chroot; do
  command -v $tool >/dev/null ||
    { echo "FAIL: no $tool (scripts/install-deps.sh installs it)"; exit 1; }
done
. "$source_dir/scripts/apt-sources.sh"

report=$1/bare-debian.txt
: >"$report"
say() { echo "$*" | tee -a "$report"; }
failures=0
fail() { say "FAIL: $*"; failures=$((failures + 1)); }

# --- the bare system, once ---------------------------------------------------------------------
sources=$(apt_release_sources)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# the release's own entry: "deb [signed-by=KEY] URI SUITE main..."
entry=$(awk -v suite="$suite" '{ i = ($2 ~ /^\[/) ? 3 : 2 }
  $(i + 1) == suite && / main( |$)/ { print; exit }' <<<"$sources")
[ -n "$entry" ] || { echo "FAIL: no apt source for $suite main in /etc/apt"; exit 1; }
mirror=$(awk '{ print ($2 ~ /^\[/) ? $3 : $2 }' <<<"$entry")
keyring=$(sed -n 's/.*signed-by=\([^] ]*\).*/\1/p' <<<"$entry")
base=$cache/$suite-minbase
made_from="$suite $mirror"
mkdir -p "$cache/archives/partial"
exec 9>"$cache/lock"
flock -w 1200 9 || { echo "FAIL: another run holds $cache/lock"; exit 1; }
rm -rf "$cache"/run.*  # what a run that was killed left
if [ "$(cat "$base.from" 2>/dev/null)" != "$made_from" ]; then
  rm -rf "$base" "$base.from" "$base.new"
  say "\$ debootstrap --variant=minbase $suite $mirror"
  started=$SECONDS
  if ! debootstrap --variant=minbase ${keyring:+--keyring="$keyring"} \
    --cache-dir="$cache/archives" "$suite" "$base.new" "$mirror" >"$cache/debootstrap.txt" 2>&1; then
    echo "FAIL: debootstrap: $(tail -5 "$cache/debootstrap.txt")"
    rm -rf "$base.new"
    exit 1
  fi
  mv "$base.new" "$base"
  echo "$made_from" >"$base.from"
  say "  made in $((SECONDS - started)) s: $(du -sh "$base" | cut -f1)"
fi

root=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$root"' EXIT
cp -a "$base/." "$root/"
# this machine's sources for the release, with their keys; no service starts in there
echo "$sources" >"$root/etc/apt/sources.list"
rm -f "$root/etc/apt/sources.list.d/"*
sed -n 's/.*signed-by=\([^] ]*\).*/\1/p' <<<"$sources" | sort -u | while read -r key; do
  [ -e "$root$key" ] || { mkdir -p "$(dirname "$root$key")" && cp "$key" "$root$key"; }
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/tmp/vantrel"
cp "$deb" "$root/tmp/vantrel/"
deb_name=$(basename "$deb")

# inside CMD...: runs CMD in the bare system as root, with the environment a root login has
# there, and proc, devpts and the kept packages mounted in its own namespace. Its output is
# in $root/tmp/out.txt, its exit code in $code.
inside() {
  unshare --mount --pid --fork --kill-child /bin/sh -c '
    root=$1; cache=$2; shift 2
    mount -t proc proc "$root/proc" &&
      mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" &&
      mount --bind "$cache/archives" "$root/var/cache/apt/archives" || exit 125
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$cache" "$@" >"$root/tmp/out.txt" 2>&1
  code=$?
}
# step DESCRIPTION CMD...: inside, said in the report with its exit code and last lines
step() {
  local what=$1
  shift
  local started=$SECONDS
  inside "$@"
  say "\$ $what"
  say "  exit code $code, $((SECONDS - started)) s: $(tr '\r' '\n' <"$root/tmp/out.txt" | grep -v '^[[:space:]]*$' | tail -n 2 | paste -sd '|' | sed 's/|/ | /g')"
}
installed() { inside dpkg-query -W -f='${db:Status-Status}' "$1"; [ "$(cat "$root/tmp/out.txt")" = installed ]; }

step "apt-get update" apt-get -q update
[ $code -eq 0 ] || { fail "apt-get update"; exit 1; }

# --- installed as a user would: what it depends on and recommends ----------------------------
step "apt-get install ./$deb_name" apt-get install -y -q "/tmp/vantrel/$deb_name"
[ $code -eq 0 ] || fail "the install failed: $(tail -5 "$root/tmp/out.txt")"
count=$(grep -o '[0-9]* newly installed' "$root/tmp/out.txt" | cut -d' ' -f1)
say "  $count packages newly installed"
installed vantrel || fail "vantrel is not installed"
installed libgl1-mesa-dri || fail "Mesa's drivers did not come with the package"
inside dpkg -L vantrel
grep -v '^/\.$' "$root/tmp/out.txt" >"$root/tmp/vantrel/files.txt"

version=$(dpkg-deb -f "$deb" Version)
for program in vantrel vantrel-capture; do
  step "/usr/games/$program --version" "/usr/games/$program" --version
  said=$(cat "$root/tmp/out.txt")
  [ $code -eq 0 ] && [ "$said" = "$program ${version%-*}" ] ||
    fail "$program --version: exit code $code: $said"
done
# root's PATH has no /usr/games on Debian: the command alone is not found there
step "vantrel --version (root's PATH)" sh -c 'command -v vantrel || echo "not on the PATH"'

# --- a PNG capture: the frames of this build, byte for byte ----------------------------------
step "vantrel-capture --png /tmp/frames --from 40000 --to 40500 --fps 10" \
  sh -c 'cd /tmp && /usr/games/vantrel-capture --png /tmp/frames --from 40000 --to 40500 --fps 10'
[ $code -eq 0 ] || fail "the PNG capture: exit code $code: $(tail -c 400 "$root/tmp/out.txt")"
here=$(mktemp -d)
(cd "$show" && ./vantrel-capture --png "$here/frames" --from 40000 --to 40500 --fps 10 >/dev/null 2>&1) ||
  fail "this build's own capture failed"
theirs=$(cd "$root/tmp/frames" 2>/dev/null && sha256sum frame_*.png)
ours=$(cd "$here/frames" && sha256sum frame_*.png)
rm -rf "$here"
say "  $(grep -c . <<<"$theirs") frames; the same as this build's: $([ "$theirs" = "$ours" ] && echo yes || echo no)"
[ -n "$ours" ] && [ "$theirs" = "$ours" ] || fail "the frames differ from this build's"

# --- without Mesa's drivers (only recommended) the capture names their package ----------------
step "apt-get remove libgl1-mesa-dri" apt-get remove -y -q libgl1-mesa-dri
installed vantrel || fail "removing Mesa's drivers removed vantrel"
step "vantrel-capture --png /tmp/none --to 500 (no drivers)" \
  sh -c 'cd /tmp && /usr/games/vantrel-capture --png /tmp/none --to 500'
[ $code -eq 6 ] || fail "the capture without drivers: exit code $code, not 6"
grep -q 'libgl1-mesa-dri' "$root/tmp/out.txt" ||
  fail "the capture without drivers does not name libgl1-mesa-dri: $(tail -c 400 "$root/tmp/out.txt")"

# --- a video, with ffmpeg --------------------------------------------------------------------
step "apt-get install --no-install-recommends ffmpeg libgl1-mesa-dri" \
  apt-get install -y -q --no-install-recommends ffmpeg libgl1-mesa-dri
[ $code -eq 0 ] || fail "installing ffmpeg failed: $(tail -5 "$root/tmp/out.txt")"
step "vantrel-capture -o /tmp/show.mp4 --from 40000 --to 41000" \
  sh -c 'cd /tmp && /usr/games/vantrel-capture -o /tmp/show.mp4 --from 40000 --to 41000'
[ $code -eq 0 ] || fail "the video capture: exit code $code: $(tail -c 400 "$root/tmp/out.txt")"
step "ffprobe /tmp/show.mp4" ffprobe -v error -show_entries stream=codec_name -of csv=p=0 /tmp/show.mp4
streams=$(paste -sd ' ' "$root/tmp/out.txt")
[ "$streams" = "h264 aac" ] || fail "the video's streams: $streams"

# --- purged: no file of the package stays ------------------------------------------------------
step "apt-get purge vantrel" apt-get purge -y -q vantrel
[ $code -eq 0 ] || fail "the purge failed: $(tail -5 "$root/tmp/out.txt")"
installed vantrel && fail "vantrel is still installed"
left=()
while read -r path; do
  [ -e "$root$path" ] && [ ! -d "$root$path" ] && left+=("$path")
done <"$root/tmp/vantrel/files.txt"
for folder in /usr/lib/vantrel /usr/share/vantrel /usr/share/doc/vantrel; do
  [ -e "$root$folder" ] && left+=("$folder")
done
say "  files of the package left: ${#left[@]}"
[ ${#left[@]} -eq 0 ] || fail "the purge left ${left[*]}"

[ $failures -eq 0 ] || exit 1
echo "passed"
