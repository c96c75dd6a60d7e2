#!/usr/bin/env bash
# usage: zip_reproducible.sh SOURCE_DIR DEPS_PREFIX LINUX_SHOW_DIR
# Two builds give the same bytes: the Windows zip built twice from the same sources, in two
# fresh build folders of different names, with the libraries of the Windows build's prefix
# (kept there by scripts/windows/build-deps.sh), is the same file both times: no date, build
# path or link time in vantrel.exe, its resources or the zip.
set -u
source_dir=$1 prefix=$2 show=$3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null || {
  echo "SKIP: no mingw-w64 (scripts/windows/build-deps.sh installs it)"; exit 77; }
sums=()
for name in first second-build; do
  build=$folder/$name
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DVANTREL_WINDOWS_PREFIX="$prefix" -DVANTREL_LINUX_SHOW_DIR="$show" \
    >"$folder/$name.log" 2>&1 || { tail -n 20 "$folder/$name.log"; fail "the $name build does not configure"; }
  nice cmake --build "$build" -j 4 --target windows_zip >>"$folder/$name.log" 2>&1 ||
    { tail -n 20 "$folder/$name.log"; fail "the $name build fails"; }
  zip=$(ls "$build"/vantrel-*-win64.zip 2>/dev/null | head -n 1)
  [ -n "$zip" ] || fail "the $name build made no zip"
  sums+=("$(sha256sum <"$zip" | cut -d' ' -f1)")
  exe_sums+=("$(sha256sum <"$build/show/vantrel.exe" | cut -d' ' -f1)")
done
[ "${exe_sums[0]}" = "${exe_sums[1]}" ] || fail "vantrel.exe differs between the builds"
[ "${sums[0]}" = "${sums[1]}" ] || fail "the zips differ: ${sums[0]} and ${sums[1]}"
echo "both builds: zip sha256 ${sums[0]}"
