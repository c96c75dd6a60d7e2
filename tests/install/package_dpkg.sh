#!/usr/bin/env bash
# The package on this machine: dpkg installs it, the launchers in /usr/games run the show's
# programs (the version, and a second of the show captured headless to PNG frames), man finds
# the manual pages, and dpkg --purge takes every file away again: the folders the package
# touches hold afterwards exactly what they held before. Needs root; skipped (77) without it,
# and when a vantrel package is installed already (a user's, left alone).
# Usage: package_dpkg.sh DEB_DIR
set -u
export LC_ALL=C
debs=("$1"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $1"; exit 1; }
deb=${debs[0]}
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }

# One package test at a time on this machine, from whichever build folder.
exec 9>/tmp/vantrel-package-dpkg.lock
flock -w 600 9 || { echo "FAIL: another package test holds the lock"; exit 1; }
if dpkg-query -W -f='${db:Status-Status}' vantrel 2>/dev/null | grep -qv '^not-installed$'; then
  echo "skipped: a vantrel package is installed already: $(dpkg-query -W vantrel)"
  exit 77
fi

tmp=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && dpkg --purge vantrel >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# dpkg with a wait for its lock, which apt-get or another dpkg may hold for a while
run_dpkg() {
  local try
  for try in $(seq 60); do
    dpkg "$@" >"$tmp/dpkg.txt" 2>&1 && return 0
    grep -q 'lock' "$tmp/dpkg.txt" || return 1
    sleep 2
  done
  return 1
}

# every path under the folders the package puts files in, as they stand now
folders() {
  dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' |
    while read -r path; do dirname "$path"; done | sort -u
}
snapshot() {
  folders | while read -r folder; do
    [ -d "$folder" ] && find "$folder" -maxdepth 1 -printf '%p %y\n'
    [ -d "$folder" ] || echo "$folder absent"
  done | sort -u
  ls /var/lib/dpkg/info | grep '^vantrel[.:]' || true
}
snapshot >"$tmp/before.txt"

run_dpkg -i "$deb" || { fail "dpkg -i: $(tail -20 "$tmp/dpkg.txt")"; exit 1; }
installed=1
[ "$(dpkg-query -W -f='${Status}' vantrel)" = "install ok installed" ] ||
  fail "dpkg says: $(dpkg-query -W -f='${Status}' vantrel)"

# --- the installed show, run as a user would, from a folder of their own ----------------------
export HOME=$tmp/home XDG_STATE_HOME=
mkdir -p "$HOME/here"
cd "$HOME/here" || exit 1
version=$(dpkg-deb -f "$deb" Version)
for program in vantrel vantrel-capture; do
  said=$(PATH=/usr/games:/usr/bin:/bin "$program" --version 2>&1)
  [ "$said" = "$program ${version%-*}" ] || fail "$program --version says: $said"
done
env -u DISPLAY -u WAYLAND_DISPLAY /usr/games/vantrel-capture --png frames --fps 5 --to 1000 \
  >"$tmp/capture.txt" 2>&1 || fail "the capture failed: $(tail -5 "$tmp/capture.txt")"
count=$(ls frames 2>/dev/null | grep -c '^frame_[0-9]*\.png$')
[ "$count" -eq 5 ] || fail "the capture wrote $count frames, not 5"
[ -f "$HOME/.local/state/vantrel/_vtl_.log" ] || fail "no log in the run folder"
env -u DISPLAY -u WAYLAND_DISPLAY /usr/games/vantrel -w >/dev/null 2>&1 ||
  fail "vantrel without a display did not end with exit code 0"
for page in vantrel vantrel-capture; do
  where=$(man -w 6 "$page" 2>&1)
  [ "$where" = "/usr/share/man/man6/$page.6.gz" ] || fail "man finds $page(6) at: $where"
done

# --- purged, nothing stays ----------------------------------------------------------------------
cd / || exit 1
run_dpkg --purge vantrel || fail "dpkg --purge: $(tail -20 "$tmp/dpkg.txt")"
installed=0
dpkg-query -W -f='${db:Status-Status}' vantrel 2>/dev/null | grep -qv '^not-installed$' &&
  fail "dpkg still knows vantrel: $(dpkg-query -W -f='${Status}' vantrel)"
snapshot >"$tmp/after.txt"
left=$(diff "$tmp/before.txt" "$tmp/after.txt")
[ -z "$left" ] || fail "the purge left the system changed: $left"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
