#!/usr/bin/env bash
# Builds the Debian package once for the package tests: OUT/vantrel_<version>_<arch>.deb.
# Usage: package_build.sh BUILD OUT
set -u
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.txt" 2>&1 ||
  { echo "FAIL: cpack: $(tail -20 "$out/cpack.txt")"; exit 1; }
debs=("$out"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $(ls "$out")"; exit 1; }
echo "built ${debs[0]}"
