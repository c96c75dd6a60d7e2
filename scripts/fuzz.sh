#!/usr/bin/env bash
# Fuzzes what reads files from outside the program, with libFuzzer under AddressSanitizer and
# UBSan, for a bounded time each (FUZZ_SECONDS, 60 by default):
#   tga    the TGA reader, seeded with the peer pictures beside the repository;
#   scene  the 3DS check and lib3ds behind it, seeded with the show's baked scenes.
# Usage: scripts/fuzz.sh [tga] [scene]   (both when none is named)
# Builds with clang in build-fuzz/, away from the other builds; each corpus grows from run to
# run. Fails when a fuzzer finds a fault; the input that caused it is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build-fuzz
seconds=${FUZZ_SECONDS:-60}
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

# seed CORPUS FILES...: copies the seed files that exist into the corpus.
seed() {
  local corpus=$1; shift
  mkdir -p "$corpus"
  for file in "$@"; do
    [ -f "$file" ] && [ ! -e "$corpus/${file##*/}" ] && cp "$file" "$corpus/"
  done
  return 0
}

fuzz_tga() {
  local peer=../shared/testdata/tga-peer
  clang++ "${flags[@]}" -I src/platform/glfw2 tests/textures/tga_fuzz.cpp \
    src/platform/glfw2/tga_image.cpp -o "$out/tga_fuzz"
  [ -d "$peer" ] || echo "fuzz: no peer pictures at $peer; starting from $out/tga_corpus" >&2
  seed "$out/tga_corpus" "$peer"/*.tga
  "$out/tga_fuzz" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 \
    -artifact_prefix="$out/tga-" -print_final_stats=1 "$out/tga_corpus"
}

fuzz_scene() {
  clang++ "${flags[@]}" -I src tests/scene/scene_fuzz.cpp src/render/scene_check.cpp -l3ds \
    -o "$out/scene_fuzz"
  seed "$out/scene_corpus" build/show/datas/scene*.3ds
  # Debian's lib3ds prints to standard output for some damaged meshes: keep that quiet.
  "$out/scene_fuzz" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 \
    -close_fd_mask=1 -artifact_prefix="$out/scene-" -print_final_stats=1 "$out/scene_corpus"
}

mkdir -p "$out"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tga scene)
for target in "${targets[@]}"; do
  case $target in
    tga) fuzz_tga ;;
    scene) fuzz_scene ;;
    *) echo "fuzz: unknown target '$target' (tga or scene)" >&2; exit 2 ;;
  esac
done
