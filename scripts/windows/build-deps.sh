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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || {
      echo "windows deps: these packages are missing and this user cannot install them: ${missing[*]}" >&2
      exit 1
    }
    sudo=sudo
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- a private apt configuration for the source packages ------------------------------------
# The deb-src entries are this machine's deb entries for its own release, one-line (.list) and
# deb822 (.sources) alike, with their keys; apt's own lists and configuration stay untouched,
# and no root is needed.
aptdir=$deps/apt
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# One line per entry: "deb-src [options] URI SUITE COMPONENT...".
apt_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822: a stanza per paragraph, each of several URIs with each of several suites
    awk '
      function flush(  u, s, nu, ns, us, ss) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          nu = split(uris, us, " "); ns = split(suites, ss, " ")
          for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
            printf "deb-src%s %s %s %s\n", (key != "" ? " [signed-by=" key "]" : ""), us[u], ss[s], comps
        }
        types = uris = suites = comps = key = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      { field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "") }
      field == "types" { types = $0 } field == "uris" { uris = $0 }
      field == "suites" { suites = $0 } field == "components" { comps = $0 }
      field == "signed-by" { key = $0 } field == "enabled" { enabled = tolower($0) }
      END { flush() }' "$file"
  done
}
mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
# Only the entries of this release (its suite, updates and security): other repositories that a
# machine lists have no Debian sources.
apt_sources | awk -v release="$codename" '{
    i = 2; if ($2 ~ /^\[/) i = 3
    if ($(i + 1) ~ "^" release "([-/].*)?$") print }' | sort -u >"$aptdir/sources.list.new"
if ! [ -s "$aptdir/sources.list.new" ]; then
  echo "windows deps: no apt source for release '$codename' found in /etc/apt" >&2
  exit 1
fi
cat >"$aptdir/apt.conf" <<EOF
Dir::Etc::SourceList "$aptdir/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$aptdir/lists";
Dir::Cache "$aptdir/cache";
APT::Sandbox::User "root";
EOF
export APT_CONFIG=$aptdir/apt.conf
if ! cmp -s "$aptdir/sources.list.new" "$aptdir/sources.list" ||
  ! ls "$aptdir/lists/"*Sources* >/dev/null 2>&1; then
  mv "$aptdir/sources.list.new" "$aptdir/sources.list"
  say "reading the source lists of: $(tr '\n' ';' <"$aptdir/sources.list")"
  apt-get update -qq
else
  rm -f "$aptdir/sources.list.new"
fi

# Fetches and unpacks source package $1 into $sources, once; prints the unpacked folder. The
# version asked for first is that of binary package $2 as installed here, the one the Linux build
# links; then the release's newest. A source package whose Debian archive cannot be had is
# unpacked from its original tarball alone.
fetch() {
  local name=$1 binary=$2 folder version orig
  mkdir -p "$sources/$name"
  folder=$(find "$sources/$name" -mindepth 1 -maxdepth 1 -type d | head -n1)
  if [ -z "$folder" ]; then
    version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
    (cd "$sources/$name" &&
      for asked in ${version:+"$name=$version"} "$name"; do
        apt-get source -qq "$asked" >/dev/null 2>&1 && exit 0
        apt-get source -qq --download-only "$asked" >/dev/null 2>&1 || true
        orig=$(ls ./*.orig.tar.* 2>/dev/null | head -n1)
        if [ -n "$orig" ]; then
          say "$asked: no Debian archive to be had; its original tarball alone"
          tar -xf "$orig"
          exit 0
        fi
      done
      echo "windows deps: apt-get source $name failed" >&2
      exit 1) >&2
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
for library in ogg vorbis kissfft lib3ds sdl2 pixman zlib png; do
  stamp=$prefix/.built-$library
  [ -f "$stamp" ] && continue
  say "building $library"
  started=$(date +%s%N)
  "build_$library"
  awk -v name="$library" -v ns=$(($(date +%s%N) - started)) \
    'BEGIN { printf "%s %.1f s\n", name, ns / 1e9 }' | tee "$stamp" | sed 's/^/windows deps: built /'
done
