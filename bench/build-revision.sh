#!/usr/bin/env bash
# build-revision.sh BUILD_DIR REV TARGET...: builds the targets of an earlier revision once, from
# `git archive`, into BUILD_DIR/bench-before/REV/build, and prints that folder. The benchmarks
# compare this build with it side by side. This tree's bench/draws is put in as well, so that
# draw_costs measures the earlier show the same way. The earlier programs read the show's files
# (datas/, the music) from this build's run folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
rev=$(git -C "$root" rev-parse --verify "$2^{commit}")
shift 2
dir=$build/bench-before/${rev:0:7}
if [ ! -f "$dir/src/.complete" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/src"
  git -C "$root" archive "$rev" | tar -x -C "$dir/src"
  rm -rf "$dir/src/bench/draws"
  cp -r "$root/bench/draws" "$dir/src/bench/draws"
  touch "$dir/src/.complete"
fi
# Revisions from before the window moved to SDL2 open it through GLFW 3, which this build no
# longer installs.
if grep -q 'glfw3' "$dir/src/CMakeLists.txt" && ! pkg-config --exists glfw3; then
  echo "the revision ${rev:0:12} needs GLFW 3: installing libglfw3-dev" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    libglfw3-dev >/dev/null
fi
cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "building $* at ${rev:0:12} into $dir/build" >&2
cmake --build "$dir/build" -j "$(nproc)" --target "$@" >/dev/null
echo "$dir/build"
