#!/usr/bin/env bash
# lintian on the package: no error and no warning. Informational tags are printed, not failed.
# Usage: package_lintian.sh DEB_DIR
set -u
debs=("$1"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $1"; exit 1; }
command -v lintian >/dev/null || { echo "FAIL: no lintian (scripts/install-deps.sh installs it)"; exit 1; }
# --display-info prints the informational tags as well; the profile is Debian's default
output=$(lintian --fail-on error,warning --display-info --color never "${debs[0]}" 2>&1)
code=$?
output=$(grep -v '^running with root privileges is not recommended!$' <<<"$output")
[ -z "$output" ] || echo "$output"
if [ "$code" -ne 0 ] || grep -q '^[EW]: ' <<<"$output"; then
  echo "FAIL: lintian reports errors or warnings (exit code $code)"
  exit 1
fi
echo "passed"
