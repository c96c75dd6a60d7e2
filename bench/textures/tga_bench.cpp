// The loader's work on a 1024x1024 RGBA picture: decoding, the mipmap chain, and both together,
// from a plain and from a run-length encoded file.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tga_image.h"

namespace {

constexpr int side = 1024;

// A 32-bit TGA file of side x side, stored from the top left. Run-length packets when `rle`:
// a picture of short runs, as painted pictures have; noise otherwise.
std::vector<unsigned char> make_file(bool rle)
{
    std::vector<unsigned char> file = {0, 0, (unsigned char)(rle ? 10 : 2), 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, side & 255, side >> 8, side & 255, side >> 8,
                                       32, 0x28};
    std::mt19937 random(1);
    if (!rle) {
        for (int i = 0; i < side * side * 4; i++)
            file.push_back((unsigned char)random());
        return file;
    }
    for (int done = 0; done < side * side;) {
        const int run = std::min<int>(1 + random() % 16, side * side - done);
        if (random() % 2) {
            file.push_back(0x80 | (run - 1));
            for (int c = 0; c < 4; c++)
                file.push_back((unsigned char)random());
        } else {
            file.push_back(run - 1);
            for (int k = 0; k < run * 4; k++)
                file.push_back((unsigned char)random());
        }
        done += run;
    }
    return file;
}

void decode(benchmark::State &state, bool rle, bool mipmaps)
{
    const std::vector<unsigned char> file = make_file(rle);
    for (auto _ : state) {
        Glfw2Image image;
        if (!glfw2_tga_decode(file.data(), file.size(), &image, nullptr))
            state.SkipWithError("refused");
        if (mipmaps) {
            std::vector<Glfw2Image> chain = glfw2_mipmap_chain(image);
            benchmark::DoNotOptimize(chain.data());
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void mipmaps_only(benchmark::State &state)
{
    Glfw2Image image;
    const std::vector<unsigned char> file = make_file(false);
    glfw2_tga_decode(file.data(), file.size(), &image, nullptr);
    for (auto _ : state) {
        std::vector<Glfw2Image> chain = glfw2_mipmap_chain(image);
        benchmark::DoNotOptimize(chain.data());
    }
}

// 640x480 noise raised to 1024x512: the resize that non-power-of-two pictures pay.
void resize_640x480(benchmark::State &state)
{
    Glfw2Image image;
    image.width = 640;
    image.height = 480;
    image.channels = 4;
    image.pixels.resize(640 * 480 * 4);
    std::mt19937 random(2);
    for (auto &p : image.pixels)
        p = (unsigned char)random();
    for (auto _ : state) {
        Glfw2Image out;
        glfw2_image_resize(image, 1024, 512, &out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(decode, raw_with_mipmaps, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, rle_with_mipmaps, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, raw, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, rle, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK(mipmaps_only)->Unit(benchmark::kMillisecond);
BENCHMARK(resize_640x480)->Unit(benchmark::kMillisecond);
