// The baked pictures as files: each is a TGA kind that the show's loader accepts, and
// together they cover the kinds the loader must read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks the baked TGA pictures through their 18-byte headers and file sizes alone, without
// decoding a pixel. Each test turns a stem into a path with datas, has read_header fill a Header
// and compares the fields. One test holds every listed picture to the accepted combinations, the
// next counts variants across the whole list, and the last two pin down the mask and the font. A
// stem added to this list joins the first two tests.
const char *const kStems[] = {"bgd_g", "cache", "particle1", "bgd_m", "font", "bgd_b", "korvua",
                              "tlife", "rays", "korvuB", "korvuC", "korvuD", "start", "end"};

struct Header {
  int id_length, map_type, image_type, map_entries, map_bits, width, height, pixel_bits, descriptor;
  long size;
};

// The 16-bit fields are stored low byte first, so bytes 0x2c 0x01 give 300. The result is false
// for a file that cannot be opened or is shorter than 18 bytes, and h has meaning only after true.
bool read_header(const std::string &path, Header &h) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t b[18];
  bool ok = std::fread(b, 1, 18, f) == 18;
  std::fseek(f, 0, SEEK_END);
  h.size = std::ftell(f);
  std::fclose(f);
  h.id_length = b[0];
  h.map_type = b[1];
  h.image_type = b[2];
  h.map_entries = b[5] | b[6] << 8;
  h.map_bits = b[7];
  h.width = b[12] | b[13] << 8;
  h.height = b[14] | b[15] << 8;
  h.pixel_bits = b[16];
  h.descriptor = b[17];
  return ok;
}

std::string datas(const char *stem) { return std::string(VANTREL_DATAS) + "/" + stem + ".tga"; }

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

TEST(PictureFiles, EveryPictureHasAHeaderTheLoaderAccepts) {
  for (const char *stem : kStems) {
    SCOPED_TRACE(stem);
    Header h;
    ASSERT_TRUE(read_header(datas(stem), h));
    // Bit 3 marks run-length coding, so clearing it folds types 9 to 11 onto 1 to 3.
    const int base_type = h.image_type & ~8;
    EXPECT_TRUE(base_type >= 1 && base_type <= 3) << h.image_type;
    EXPECT_TRUE(h.pixel_bits == 8 || h.pixel_bits == 24 || h.pixel_bits == 32);
    EXPECT_GT(h.width, 0);
    EXPECT_GT(h.height, 0);
    if (base_type == 1) {
      EXPECT_EQ(h.map_type, 1);
      EXPECT_EQ(h.pixel_bits, 8);
      EXPECT_TRUE(h.map_bits == 24 || h.map_bits == 32);
      EXPECT_TRUE(h.map_entries >= 1 && h.map_entries <= 256);
    } else {
      EXPECT_EQ(h.map_type, 0);
    }
    // A plain picture is exactly its header, palette and pixels.
    if ((h.image_type & 8) == 0) {
      // A palette of 256 entries at 24 bits adds 768 bytes here. The exact match leaves no room
      // for trailing data, while run-length pictures are left out because their size depends on
      // their content.
      long expected = 18 + h.id_length + static_cast<long>(h.map_entries) * h.map_bits / 8 +
                      static_cast<long>(h.width) * h.height * (h.pixel_bits / 8);
      EXPECT_EQ(h.size, expected);
    }
  }
}

TEST(PictureFiles, TheSetCoversTheKindsTheLoaderMustRead) {
  int rle = 0, top_left = 0, mapped = 0, not_power_of_two = 0;
  for (const char *stem : kStems) {
    Header h;
    ASSERT_TRUE(read_header(datas(stem), h)) << stem;
    rle += (h.image_type & 8) != 0;
    top_left += (h.descriptor & 0x20) != 0;
    mapped += (h.image_type & ~8) == 1;
    not_power_of_two += !power_of_two(h.width) || !power_of_two(h.height);
  }
  EXPECT_GE(rle, 1);
  EXPECT_GE(top_left, 1);
  EXPECT_GE(mapped, 1);
  EXPECT_GE(not_power_of_two, 1);
}

TEST(PictureFiles, TheMaskIsAnEightBitGreyPicture) {
  Header h;
  ASSERT_TRUE(read_header(datas("cache"), h));
  EXPECT_EQ(h.image_type & ~8, 3);
  EXPECT_EQ(h.pixel_bits, 8);
}

TEST(PictureFiles, TheFontIsSixteenBySixteenCellsOfSixteenPixels) {
  Header h;
  ASSERT_TRUE(read_header(datas("font"), h));
  EXPECT_EQ(h.width, 256);
  EXPECT_EQ(h.height, 256);
  EXPECT_EQ(h.pixel_bits, 32);
}

}  // namespace
