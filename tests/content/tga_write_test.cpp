// The TGA writer of the picture baker: header fields, colour order, origin and run-length
// packets, checked byte by byte on small pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tga_write.h"

namespace {

// Encodes tiny pictures in memory with tga_encode and compares the resulting bytes with values
// worked out by hand. Pictures are given top row first with red first, and the tests pin how the
// writer reorders both. This helper builds the one-byte grey pictures used for row order and
// packets, where each pixel is a single readable byte; the colour tests fill a TgaPicture
// themselves. The run-length cases are table-driven through TgaRle, and body strips the header so
// that only the stored data is compared.
TgaPicture grey_picture(int width, int height, std::vector<uint8_t> pixels, bool rle, bool top_left) {
  TgaPicture p;
  p.width = width;
  p.height = height;
  p.kind = TGA_GREY;
  p.bytes_per_pixel = 1;
  p.pixels = std::move(pixels);
  p.rle = rle;
  p.top_left = top_left;
  return p;
}

// Everything after the fixed 18 bytes, so a palette is still part of the result. The file must be
// at least as long as the header.
std::vector<uint8_t> body(const std::vector<uint8_t> &file, size_t header = 18) {
  return std::vector<uint8_t>(file.begin() + static_cast<long>(header), file.end());
}

TEST(TgaWrite, HeaderOfTrueColourPicture) {
  TgaPicture p;
  p.width = 300;
  p.height = 2;
  p.bytes_per_pixel = 4;
  p.pixels.assign(300 * 2 * 4, 0);
  p.top_left = true;
  std::vector<uint8_t> f = tga_encode(p);
  ASSERT_EQ(f.size(), 18u + 300 * 2 * 4);
  EXPECT_EQ(f[0], 0);   // no image ID
  EXPECT_EQ(f[1], 0);   // no colour map
  EXPECT_EQ(f[2], 2);   // true colour, plain
  // A width of 300 is 0x012c, stored as 0x2c then 0x01, so this also proves the high byte is
  // written.
  EXPECT_EQ(f[12] | f[13] << 8, 300);
  EXPECT_EQ(f[14] | f[15] << 8, 2);
  EXPECT_EQ(f[16], 32);
  EXPECT_EQ(f[17], 0x20 | 8);  // top-left origin, 8 alpha bits
}

TEST(TgaWrite, ColoursAreStoredBlueFirst) {
  TgaPicture p;
  p.width = 1;
  p.height = 1;
  p.bytes_per_pixel = 4;
  p.pixels = {10, 20, 30, 40};
  EXPECT_EQ(body(tga_encode(p)), (std::vector<uint8_t>{30, 20, 10, 40}));
  p.bytes_per_pixel = 3;
  p.pixels = {10, 20, 30};
  EXPECT_EQ(body(tga_encode(p)), (std::vector<uint8_t>{30, 20, 10}));
}

TEST(TgaWrite, BottomLeftOriginStoresTheLastRowFirst) {
  std::vector<uint8_t> rows{1, 2, 3, 4, 5, 6};  // three rows of two, top first
  // The rows come out as 5 6, 3 4, 1 2: their order flips, but the pixels within a row do not.
  EXPECT_EQ(body(tga_encode(grey_picture(2, 3, rows, false, false))), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
  EXPECT_EQ(body(tga_encode(grey_picture(2, 3, rows, false, true))), rows);
}

struct RlePacketCase {
  const char *name;
  int width;
  int height;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> expected;
};

class TgaRle : public ::testing::TestWithParam<RlePacketCase> {};

TEST_P(TgaRle, Packets) {
  const RlePacketCase &c = GetParam();
  std::vector<uint8_t> f = tga_encode(grey_picture(c.width, c.height, c.pixels, true, true));
  // Type 11 is grey, 3, with the run-length bit, 8, added.
  EXPECT_EQ(f[2], 11);
  EXPECT_EQ(body(f), c.expected);
}

std::vector<uint8_t> repeated(uint8_t v, int n) { return std::vector<uint8_t>(static_cast<size_t>(n), v); }

std::vector<uint8_t> counting(int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(i));
  return v;
}

// Builds the expected bytes for pixels without repeats: each raw packet is its pixel count minus
// one, then the pixels, with at most 128 in a packet. For 130 pixels that is 127, the values 0 to
// 127, then 1, 128, 129.
std::vector<uint8_t> raw_packets_of_counting(int n) {
  std::vector<uint8_t> out;
  for (int start = 0; start < n; start += 128) {
    int count = std::min(128, n - start);
    out.push_back(static_cast<uint8_t>(count - 1));
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(start + i));
  }
  return out;
}

// A run packet is 0x80 plus the count minus one, then the pixel once, so three 7s give 0x82 7. A
// raw packet has the top bit clear, so a lone 9 gives 0x00 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaRle,
    ::testing::Values(
        RlePacketCase{"RunThenRaw", 4, 1, {7, 7, 7, 9}, {0x82, 7, 0x00, 9}},
        RlePacketCase{"RawThenRun", 4, 1, {1, 2, 5, 5}, {0x01, 1, 2, 0x81, 5}},
        RlePacketCase{"SinglePixel", 1, 1, {3}, {0x00, 3}},
        // A run never reaches into the next row.
        RlePacketCase{"RunsStopAtRowEnd", 3, 2, {4, 4, 4, 4, 4, 4}, {0x82, 4, 0x82, 4}},
        RlePacketCase{"RunOf128FillsOnePacket", 128, 1, repeated(6, 128), {0xff, 6}},
        RlePacketCase{"RunOf129TakesTwo", 129, 1, repeated(6, 129), {0xff, 6, 0x00, 6}},
        RlePacketCase{"RawOf130TakesTwo", 130, 1, counting(130), raw_packets_of_counting(130)}),
    [](const ::testing::TestParamInfo<RlePacketCase> &info) { return std::string(info.param.name); });

TEST(TgaWrite, ColourMappedPictureCarriesItsPaletteBeforeThePixels) {
  TgaPicture p;
  p.width = 2;
  p.height = 1;
  p.kind = TGA_MAPPED;
  p.bytes_per_pixel = 1;
  p.palette_entry_bytes = 4;
  p.palette = {10, 20, 30, 40, 50, 60, 70, 80};
  p.pixels = {1, 0};
  std::vector<uint8_t> f = tga_encode(p);
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(f[2], 1);
  EXPECT_EQ(f[5] | f[6] << 8, 2);  // entries
  EXPECT_EQ(f[7], 32);             // entry size
  EXPECT_EQ(f[16], 8);
  // Palette entries are stored blue first like true-colour pixels, while the indices 1 and 0
  // follow unchanged.
  EXPECT_EQ(body(f), (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80, 1, 0}));
}

}  // namespace
