#!/usr/bin/env bash
# Fuzzes the TGA reader with libFuzzer under AddressSanitizer and UBSan for a bounded time
# (FUZZ_SECONDS, 60 by default). Builds with clang in build-fuzz/, away from the other builds;
# the corpus there is seeded with the peer pictures beside the repository and grows from run to
# run. Fails when the fuzzer finds a fault; the input that caused it is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build-fuzz
seconds=${FUZZ_SECONDS:-60}
peer=../shared/testdata/tga-peer

mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I src/platform/glfw2 tests/textures/tga_fuzz.cpp src/platform/glfw2/tga_image.cpp \
  -o "$out/tga_fuzz"

if [ -d "$peer" ]; then
  for picture in "$peer"/*.tga; do
    [ -e "$out/corpus/${picture##*/}" ] || cp "$picture" "$out/corpus/"
  done
else
  echo "fuzz-tga: no peer pictures at $peer; starting from the corpus in $out/corpus" >&2
fi

"$out/tga_fuzz" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
