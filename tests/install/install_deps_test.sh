#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get and sudo: what it installs
# for packages that are missing and for half-installed ones, and how it waits when another apt
# holds apt's locks. Nothing is installed.
# Usage: install_deps_test.sh SOURCE_DIR
set -u
script=$1/scripts/install-deps.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$tmp/bin"
# dpkg-query -W -f=FORMAT NAME...: "NAME STATE" from $STUB/states ("unknown": dpkg never heard
# of it), "installed" for every other name
cat >"$tmp/bin/dpkg-query" <<'EOF'
#!/bin/bash
shift 2
code=0
for name in "$@"; do
  state=$(awk -v n="$name" '$1 == n { print $2 }' "$STUB/states")
  case $state in
    unknown) echo "dpkg-query: no packages found matching $name" >&2; code=1 ;;
    '') echo "$name installed" ;;
    *) echo "$name $state" ;;
  esac
done
exit $code
EOF
# apt-get: logs its arguments; "update" fails while $STUB/lists-locked counts down; "install"
# says three times that it waits for the lock when $STUB/locked is there, fails when
# $STUB/install-fails is
cat >"$tmp/bin/apt-get" <<'EOF'
#!/bin/bash
echo "$*" >>"$STUB/apt.log"
case " $* " in
  *" update "*)
    left=$(cat "$STUB/lists-locked" 2>/dev/null || echo 0)
    if [ "$left" -gt 0 ]; then
      echo $((left - 1)) >"$STUB/lists-locked"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
      echo "E: Unable to lock directory /var/lib/apt/lists/"
      exit 100
    fi ;;
  *" install "*)
    echo "Reading package lists..."
    if [ -f "$STUB/locked" ]; then
      for i in 1 2 3; do
        echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)..."
      done
    fi
    echo "Setting up something ..."
    [ -f "$STUB/install-fails" ] && { echo "E: Unable to locate package" >&2; exit 100; }
    ;;
esac
exit 0
EOF
printf '#!/bin/bash\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/"*

# run CASE: the script against the stand-ins set up in $tmp/CASE; its exit code in $code
run() {
  export STUB=$tmp/$1
  PATH=$tmp/bin:$PATH bash "$script" >"$STUB/out.txt" 2>"$STUB/err.txt"
  code=$?
  touch "$STUB/apt.log"
}
setup() {  # CASE, then "NAME STATE" lines on standard input
  mkdir -p "$tmp/$1"
  cat >"$tmp/$1/states"
}

# --- every package there: nothing runs, nothing is said --------------------------------------
setup all </dev/null
run all
[ $code -eq 0 ] || fail "all installed: exit code $code"
[ ! -s "$tmp/all/apt.log" ] || fail "all installed: apt-get ran: $(cat "$tmp/all/apt.log")"
[ ! -s "$tmp/all/out.txt" ] && [ ! -s "$tmp/all/err.txt" ] ||
  fail "all installed: it said: $(cat "$tmp/all/out.txt" "$tmp/all/err.txt")"

# --- missing and half-installed packages, told apart ------------------------------------------
setup mixed <<'EOF'
cmake unknown
sox config-files
jq not-installed
grim unpacked
sway half-configured
xvfb half-installed
EOF
run mixed
[ $code -eq 0 ] || fail "mixed: exit code $code: $(cat "$tmp/mixed/err.txt")"
grep -qx 'install-deps: installing cmake sox jq' "$tmp/mixed/out.txt" ||
  fail "mixed: the missing packages are not named as such: $(cat "$tmp/mixed/out.txt")"
grep -qx 'install-deps: half installed, finishing: sway (half-configured) grim (unpacked)' \
  "$tmp/mixed/out.txt" ||
  fail "mixed: the unconfigured packages are not named as such: $(cat "$tmp/mixed/out.txt")"
grep -qx 'install-deps: half installed, installing again: xvfb (half-installed)' "$tmp/mixed/out.txt" ||
  fail "mixed: the half-installed package is not named as such: $(cat "$tmp/mixed/out.txt")"
# apt configures unpacked packages in any install, but stops on them with --reinstall, which
# alone unpacks a half-installed one again
first=$(grep ' install ' "$tmp/mixed/apt.log" | sed -n 1p)
second=$(grep ' install ' "$tmp/mixed/apt.log" | sed -n 2p)
for word in cmake sox jq grim sway DPkg::Lock::Timeout=600; do
  grep -qw -- "$word" <<<"$first" || fail "mixed: the first apt-get install is without $word: $first"
done
grep -qw -- --reinstall <<<"$first" && fail "mixed: the first apt-get install reinstalls: $first"
[ "$(grep -o -- '--reinstall.*' <<<"$second")" = "--reinstall xvfb" ] ||
  fail "mixed: the second apt-get install is not --reinstall xvfb: $second"
head -n1 "$tmp/mixed/apt.log" | grep -qw update || fail "mixed: no apt-get update first"

# --- missing packages alone are installed, not installed again ---------------------------------
setup missing <<<'cmake unknown'
run missing
grep -q -- '--reinstall' "$tmp/missing/apt.log" && fail "missing: --reinstall for a fresh install"
grep -q 'half installed' "$tmp/missing/out.txt" && fail "missing: said half installed"

# --- another apt holds dpkg's lock: one line says so, apt waits -------------------------------
setup locked <<<'cmake unknown'
touch "$tmp/locked/locked"
run locked
[ $code -eq 0 ] || fail "locked: exit code $code"
said=$(grep -c 'waiting' "$tmp/locked/err.txt")
[ "$said" -eq 1 ] || fail "locked: said $said times that it waits: $(cat "$tmp/locked/err.txt")"
grep -qx "install-deps: waiting up to 10 minutes for apt's lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)..." \
  "$tmp/locked/err.txt" || fail "locked: the waiting line: $(cat "$tmp/locked/err.txt")"
grep -q 'Reading package lists' "$tmp/locked/out.txt" "$tmp/locked/err.txt" &&
  fail "locked: apt's routine steps are shown"
grep -q 'Setting up something' "$tmp/locked/out.txt" || fail "locked: apt's own lines are not shown"

# --- another apt-get update holds the lists' lock: tried again, said once ----------------------
setup lists <<<'cmake unknown'
echo 2 >"$tmp/lists/lists-locked"
run lists
[ $code -eq 0 ] || fail "lists: exit code $code: $(cat "$tmp/lists/err.txt")"
updates=$(grep -c '^-qq update$' "$tmp/lists/apt.log")
[ "$updates" -eq 3 ] || fail "lists: apt-get update ran $updates times, not 3"
said=$(grep -c 'waiting' "$tmp/lists/err.txt")
[ "$said" -eq 1 ] || fail "lists: said $said times that it waits: $(cat "$tmp/lists/err.txt")"
grep -q ' install ' "$tmp/lists/apt.log" || fail "lists: nothing installed after the wait"

# --- apt fails: so does the script -------------------------------------------------------------
setup failing <<<'cmake unknown'
touch "$tmp/failing/install-fails"
run failing
[ $code -ne 0 ] || fail "failing: a failed apt-get install ended with 0"

[ $failures -eq 0 ] || exit 1
echo "passed"
