#!/usr/bin/env bash
# usage: build-deps.sh BUILD_DIR
# Makes what the Windows build needs: installs mingw-w64's posix toolchain and Wine (Debian
# packages), fetches Debian's own source packages of the libraries the Windows programs link
# (apt-get source, through a private apt configuration whose deb-src entries are those of this
# machine's own apt sources) and cross-builds them static into BUILD_DIR/deps/prefix, with the
# project's toolchain file. Each library is built once and kept: a stamp in the prefix says it
# is there, and removing BUILD_DIR/deps builds them afresh. Nothing but Debian's packages and
# source packages is downloaded.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-build-windows}")
deps=$build/deps
prefix=$deps/prefix
sources=$deps/src
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
say() { echo "windows deps: $*"; }

# --- Debian's packages ---------------------------------------------------------------------
packages=(
  # the cross compilers, binutils and the Windows headers and import libraries
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  # building the libraries: CMake, autotools' configure scripts, make, pkg-config; dpkg-source
  # (dpkg-dev) unpacks the source packages
  cmake make pkg-config dpkg-dev xz-utils
  # the zip, and the tests: Wine 8 (wine64) on a private X server
  zip wine wine64 xvfb xauth
  # vantrel.exe's icon made from the baked PNGs (icotool), and read back by the tests (wrestool)
  icoutils
)
bash "$root/scripts/install-deps.sh" "${packages[@]}"

# The libraries' own output (configure, the compilers' warnings, apt-get source) goes to this
# log, kept beside them; a failure shows its end.
log=$deps/build.log
# The source packages come through a private apt configuration whose deb-src entries are this
# machine's own for its release (scripts/apt-sources.sh), made when one is to be fetched.
. "$root/scripts/apt-sources.sh"

# Fetches and unpacks source package $1 into $sources, once; prints the unpacked folder. The
# version asked for first is that of binary package $2 as installed here, the one the Linux build
# links; then the release's newest. A source package whose Debian archive cannot be had is
# unpacked from its original tarball alone.
fetch() {
  local name=$1 binary=$2 folder version orig
  mkdir -p "$sources/$name"
  folder=$(find "$sources/$name" -mindepth 1 -maxdepth 1 -type d | head -n1)
  if [ -z "$folder" ]; then
    apt_private "$deps/apt" deb-src >&2 || exit 1
    version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
    (cd "$sources/$name" &&
      for asked in ${version:+"$name=$version"} "$name"; do
        apt-get source -qq "$asked" >/dev/null 2>&1 && exit 0
        apt-get source -qq --download-only "$asked" >/dev/null 2>&1 || true
        orig=$(ls ./*.orig.tar.* 2>/dev/null | head -n1)
        if [ -n "$orig" ]; then
          echo "$asked: no Debian archive to be had; its original tarball alone"
          tar -xf "$orig"
          exit 0
        fi
      done
      echo "windows deps: apt-get source $name failed" >&2
      exit 1) >>"$log" 2>&1 || exit 1
    folder=$(find "$sources/$name" -mindepth 1 -maxdepth 1 -type d | head -n1)
  fi
  echo "$folder"
}

cmake_build() {  # source folder, then CMake options
  local src=$1; shift
  rm -rf "$src/build-windows"
  cmake -S "$src" -B "$src/build-windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVANTREL_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_BINDIR=bin \
    -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$src/build-windows" -j "$jobs" >/dev/null
  cmake --install "$src/build-windows" >/dev/null
}

configure_build() {  # source folder, then configure options
  local src=$1; shift
  (cd "$src" && ./configure -q --host=$host --prefix="$prefix" --enable-static \
    --disable-shared "$@" >/dev/null && make -s -j "$jobs" >/dev/null && make -s install >/dev/null)
}

build_ogg() { cmake_build "$(fetch libogg libogg-dev)" -DINSTALL_DOCS=OFF; }
build_vorbis() { cmake_build "$(fetch libvorbis libvorbis-dev)"; }
build_kissfft() {
  cmake_build "$(fetch kissfft libkissfft-dev)" -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF \
    -DKISSFFT_PKGCONFIG=ON -DKISSFFT_DATATYPE=float -DKISSFFT_OPENMP=OFF \
    -DCMAKE_INSTALL_DATADIR=share -DCMAKE_INSTALL_DOCDIR=share/doc/kissfft \
    -DCMAKE_INSTALL_PKGCONFIGDIR=lib/pkgconfig
}
build_lib3ds() { configure_build "$(fetch lib3ds lib3ds-dev)"; }
build_sdl2() {
  cmake_build "$(fetch libsdl2 libsdl2-dev)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=OFF
}
build_pixman() {
  configure_build "$(fetch pixman libpixman-1-dev)" --disable-gtk --disable-libpng --disable-openmp
}
build_zlib() {
  # zlib's own configure, which takes the target from CHOST; Debian's tarball has no win32/
  (cd "$(fetch zlib zlib1g-dev)" && CHOST=$host ./configure --static --prefix="$prefix" >/dev/null &&
    make -s -j "$jobs" libz.a >/dev/null && make -s install >/dev/null)
}
build_png() {
  cmake_build "$(fetch libpng1.6 libpng-dev)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix"
}

# in the order they need one another
mkdir -p "$prefix"
libraries=()
for library in ogg vorbis kissfft lib3ds sdl2 pixman zlib png; do
  [ -f "$prefix/.built-$library" ] || libraries+=("$library")
done
[ ${#libraries[@]} -eq 0 ] && exit 0
say "building ${libraries[*]} from Debian's sources, once; their output goes to $log"
# A failing step ends the script (set -e), and this shows why, on the standard error the
# script was given (3): the build's own goes to the log.
building=""
exec 3>&2
said_why() {
  [ -n "$building" ] || return 0
  echo "windows deps: building $building failed; the end of $log:" >&3
  tail -n 30 "$log" >&3
}
trap said_why EXIT
for library in "${libraries[@]}"; do
  started=$(date +%s%N)
  echo "=== $library" >>"$log"
  building=$library
  "build_$library" 2>>"$log"
  building=""
  awk -v name="$library" -v ns=$(($(date +%s%N) - started)) \
    'BEGIN { printf "%s %.1f s\n", name, ns / 1e9 }' >"$prefix/.built-$library"
  say "built $(cat "$prefix/.built-$library")"
done
