// The picture loader's steps that need no OpenGL: TGA bytes to a picture, the power-of-two
// resize and the mipmap chain. Plain functions over memory, shared by glfwLoadTexture2D, the
// tga2png tool, the tests and the fuzzer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A picture as a texture holds it: row 0 is the bottom row, texel 0 the bottom-left corner;
// channels are grey, R G B, or R G B A, one byte each.
struct Glfw2Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1, 3 or 4
    std::vector<unsigned char> pixels;
};

// Largest side accepted. It is a power of two, so the resized texture stays within it too:
// at most 8192x8192 texels of 4 bytes (256 MiB) per picture.
constexpr int GLFW2_TGA_MAX_SIDE = 8192;

// Decodes a TGA file held in memory. Returns 1 and fills `image`, or returns 0, leaves `image`
// as it was and, when `reason` is given, points it at a one-line explanation. Never reads
// outside data[0, size).
int glfw2_tga_decode(const unsigned char *data, std::size_t size, Glfw2Image *image,
                     const char **reason);

// The image ID that a denser copy of a picture carries: the file it was painted from, by its
// name, its size and the FNV-1a hash of its bytes. A denser copy stands in for a picture only
// when the picture's own bytes give the same text.
std::string glfw2_tga_painted_from(const char *name, const unsigned char *data, std::size_t size);

// Reads the file at `path` whole (no more than any picture within the size cap needs): 1, or 0
// with a reason as glfw2_tga_decode gives one.
int glfw2_tga_read_file(const char *path, std::vector<unsigned char> *bytes, const char **reason);

// Reads the file at `path` and decodes it, as glfw2_tga_decode.
int glfw2_tga_load_file(const char *path, Glfw2Image *image, const char **reason);

// Smallest power of two not below n (n >= 1).
int glfw2_power_of_two(int n);

// Bilinear resample to width x height: corner texels stay at the corners, each channel is
// rounded to nearest.
void glfw2_image_resize(const Glfw2Image &source, int width, int height, Glfw2Image *result);

// Raises both sides to powers of two, resampling only when a side changes.
void glfw2_image_to_power_of_two(Glfw2Image *image);

// The next mipmap level of a picture whose sides are powers of two: each side halves (not below
// 1), each texel is the rounded mean of the 2x2 texels, or 2 texels once a side is 1, under it.
void glfw2_image_halve(const Glfw2Image &level, Glfw2Image *next);

// Every level below `level0`, from level 1 down to and including the 1x1 level.
std::vector<Glfw2Image> glfw2_mipmap_chain(const Glfw2Image &level0);
