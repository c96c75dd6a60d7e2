// Test pictures: a picture as the loader should give it, written out as TGA bytes of any kind
// the loader accepts, and read back from PNG files.
#pragma once

#include <string>
#include <vector>

#include "tga_image.h"

// Writes `seen` (bottom row first, R G B (A) or grey) as a TGA file of `image_type`
// (1, 2, 3, 9, 10 or 11) stored from corner `origin` (0 bottom left, 1 bottom right, 2 top
// left, 3 top right). Colour-mapped kinds get a palette of the picture's colours, with entries
// of its channel count; the others get pixels of its channel count.
std::vector<unsigned char> tga_write(const Glfw2Image &seen, int image_type, int origin,
                                     int id_length = 0);

// A picture of width x height with `channels`, its texels following a pattern with few colours
// and runs that cross row ends.
Glfw2Image test_picture(int width, int height, int channels);

// A picture of noise, no two neighbours alike in general.
Glfw2Image noise_picture(int width, int height, int channels, unsigned seed);

// Reads a PNG as a picture (bottom row first) with `channels` (1 grey, 3 RGB, 4 RGBA); false
// when the file cannot be read.
bool read_png(const std::string &path, int channels, Glfw2Image *image);

bool write_file(const std::string &path, const std::vector<unsigned char> &bytes);

// A fresh empty folder under the system's temporary folder.
std::string make_temp_dir(void);
