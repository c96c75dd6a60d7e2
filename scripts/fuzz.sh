#!/usr/bin/env bash
# Fuzzes what reads files from outside the program, with libFuzzer under AddressSanitizer and
# UBSan, for a bounded time each (FUZZ_SECONDS, 60 by default):
#   tga    the TGA reader, seeded with the peer pictures (tests/textures/fetch_peer.sh);
#   scene  the 3DS check and lib3ds behind it, seeded with the show's baked scenes;
#   stream the music stream: any bytes opened from memory, played through the offline output
#          with seeks and the spectrum, seeded with small Ogg Vorbis files made for it.
# Usage: scripts/fuzz.sh [tga] [scene] [stream]   (all when none is named)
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
  local peer=$out/tga-peer
  clang++ "${flags[@]}" -I src/platform/glfw2 tests/textures/tga_fuzz.cpp \
    src/platform/glfw2/tga_image.cpp -o "$out/tga_fuzz"
  bash tests/textures/fetch_peer.sh "$peer" ||
    echo "fuzz: no peer pictures in $peer; starting from $out/tga_corpus" >&2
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

fuzz_stream() {
  local fsound=src/platform/fsound screen_delay=src/platform/screen_delay
  # The sound layer as the tests link it: its shared part and the offline output, and the delay
  # from a swap to the screen that its play clock asks for.
  local sources=("$screen_delay/screen_delay.cpp")
  for file in "$fsound"/*.cpp; do
    case $file in */output_*) ;; *) sources+=("$file") ;; esac
  done
  clang++ "${flags[@]}" -I "$fsound" -I "$screen_delay" tests/music/stream_fuzz.cpp "${sources[@]}" \
    "$fsound/output_offline.cpp" $(pkg-config --cflags --libs vorbisfile sdl2) -lkissfft-float \
    -o "$out/stream_fuzz"
  if [ -z "$(ls -A "$out/stream_corpus" 2>/dev/null)" ]; then
    clang++ -std=c++20 -O1 -I tests/music tests/music/stream_fuzz_seeds.cpp \
      tests/music/ogg_fixture.cpp $(pkg-config --cflags --libs vorbisenc vorbis ogg) \
      -o "$out/stream_fuzz_seeds"
    mkdir -p "$out/stream_corpus"
    "$out/stream_fuzz_seeds" "$out/stream_corpus"
  fi
  "$out/stream_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$out/stream-" -print_final_stats=1 "$out/stream_corpus"
}

mkdir -p "$out"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tga scene stream)
for target in "${targets[@]}"; do
  case $target in
    tga) fuzz_tga ;;
    scene) fuzz_scene ;;
    stream) fuzz_stream ;;
    *) echo "fuzz: unknown target '$target' (tga, scene or stream)" >&2; exit 2 ;;
  esac
done
