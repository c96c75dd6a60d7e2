// A small Truevision TGA writer: true-colour, grey and colour-mapped pictures, plain or
// run-length encoded, stored from the bottom-left or the top-left corner.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum TgaKind { TGA_MAPPED = 1, TGA_TRUE_COLOUR = 2, TGA_GREY = 3 };

struct TgaPicture {
  int width = 0;
  int height = 0;
  TgaKind kind = TGA_TRUE_COLOUR;
  // 1 (grey or palette index), 3 (RGB) or 4 (RGBA) bytes per pixel, row 0 at the top as seen.
  int bytes_per_pixel = 4;
  std::vector<uint8_t> pixels;
  // For TGA_MAPPED: entries of 3 (RGB) or 4 (RGBA) bytes.
  int palette_entry_bytes = 0;
  std::vector<uint8_t> palette;
  bool rle = false;
  bool top_left = false;
  // The image ID field, at most 255 bytes; none when empty.
  std::string id;
};

// The whole file as bytes: header, ID, palette, pixels, no footer.
std::vector<uint8_t> tga_encode(const TgaPicture &picture);
// Writes the file; false when it cannot be written.
bool tga_write(const std::string &path, const TgaPicture &picture);
