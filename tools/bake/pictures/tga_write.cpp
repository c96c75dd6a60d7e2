/*
 * Turns a TgaPicture into the bytes of a TGA file and puts them on disk. tga_encode appends
 * header, ID, palette and rows to one growing vector, so the order of its calls is the file's
 * layout. Palette entries and pixels alike go through put_pixel; with rle set, put_row_rle stands
 * between and packs a row at a time. tga_write holds the whole encoded picture in memory before it
 * opens the file.
 */
#include "tga_write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Low byte first, as TGA wants its 16-bit fields. Higher bits are dropped: 65536 would be stored
// as 0.
static void put_word(std::vector<uint8_t> &out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xff));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

// TGA stores colours as blue, green, red(, alpha).
static void put_pixel(std::vector<uint8_t> &out, const uint8_t *p, int bytes) {
  if (bytes >= 3) {
    out.push_back(p[2]);
    out.push_back(p[1]);
    out.push_back(p[0]);
    if (bytes == 4) out.push_back(p[3]);
  } else {
    out.push_back(p[0]);
  }
}

// Run-length packets never cross a row, so that a reader may decode row by row.
static void put_row_rle(std::vector<uint8_t> &out, const uint8_t *row, int width, int bytes) {
  auto same = [&](int a, int b) { return std::memcmp(row + a * bytes, row + b * bytes, bytes) == 0; };
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 128 && same(x, x + run)) ++run;
    if (run >= 2) {
      // The high bit marks a run, the low seven hold its length less one: two pixels give 0x81,
      // 128 give 0xff.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      put_pixel(out, row + x * bytes, bytes);
      x += run;
      continue;
    }
    // Raw packet up to the next pair of equal pixels.
    int count = 1;
    while (x + count < width && count < 128 && !(x + count + 1 < width && same(x + count, x + count + 1))) ++count;
    // The high bit stays clear, as count is at most 128. Pixels A B C C give a count of 2, and the
    // pair C C starts a run on the next turn.
    out.push_back(static_cast<uint8_t>(count - 1));
    for (int i = 0; i < count; ++i) put_pixel(out, row + (x + i) * bytes, bytes);
    x += count;
  }
}

std::vector<uint8_t> tga_encode(const TgaPicture &picture) {
  const bool mapped = picture.kind == TGA_MAPPED;
  // A mapped picture must set palette_entry_bytes: it is the divisor, and its default is 0.
  const int entries = mapped ? static_cast<int>(picture.palette.size()) / picture.palette_entry_bytes : 0;
  std::vector<uint8_t> out;
  const size_t id_length = std::min<size_t>(picture.id.size(), 255);
  out.push_back(static_cast<uint8_t>(id_length));
  out.push_back(mapped ? 1 : 0);    // colour-map type
  out.push_back(static_cast<uint8_t>(picture.kind + (picture.rle ? 8 : 0)));
  put_word(out, 0);                 // first colour-map entry
  put_word(out, entries);
  out.push_back(static_cast<uint8_t>(mapped ? picture.palette_entry_bytes * 8 : 0));
  put_word(out, 0);                 // x origin
  put_word(out, 0);                 // y origin
  put_word(out, picture.width);
  put_word(out, picture.height);
  out.push_back(static_cast<uint8_t>(picture.bytes_per_pixel * 8));
  const bool has_alpha = picture.bytes_per_pixel == 4 || (mapped && picture.palette_entry_bytes == 4);
  uint8_t descriptor = has_alpha ? 8 : 0;  // alpha bits
  if (picture.top_left) descriptor |= 0x20;
  out.push_back(descriptor);
  out.insert(out.end(), picture.id.begin(), picture.id.begin() + static_cast<long>(id_length));

  for (int i = 0; i < entries; ++i)
    put_pixel(out, picture.palette.data() + i * picture.palette_entry_bytes, picture.palette_entry_bytes);

  const int bytes = picture.bytes_per_pixel;
  const size_t stride = static_cast<size_t>(picture.width) * bytes;
  for (int i = 0; i < picture.height; ++i) {
    // pixels starts with the top row, so a bottom-left file is read backwards: at height 4, row 3
    // goes first. This must agree with bit 0x20 of the descriptor.
    int y = picture.top_left ? i : picture.height - 1 - i;
    const uint8_t *row = picture.pixels.data() + stride * y;
    if (picture.rle) {
      put_row_rle(out, row, picture.width, bytes);
    } else {
      for (int x = 0; x < picture.width; ++x) put_pixel(out, row + x * bytes, bytes);
    }
  }
  return out;
}

bool tga_write(const std::string &path, const TgaPicture &picture) {
  std::vector<uint8_t> bytes = tga_encode(picture);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing can fail too, when buffered bytes are flushed, so its result counts; it comes first in
  // the test so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}
