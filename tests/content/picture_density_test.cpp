// The painters at every density: density 1 gives the very files the show has always had, and a
// denser picture averaged down to density 1 is that picture again, within 35 dB. The baker's
// --density and the image IDs that tie a denser copy to its picture of density 1.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_list.h"
#include "pictures.h"
#include "tga_image.h"
#include "tga_write.h"

namespace {

// Each picture of density 1 as it was first baked, by the image ID a denser copy of it carries.
const char *const kFirstBaked[] = {
    "painted from bgd_g.tga: 345618 bytes, FNV-1a a68d27f1697df55f",
    "painted from cache.tga: 65554 bytes, FNV-1a c2b41b61cabce324",
    "painted from particle1.tga: 16402 bytes, FNV-1a 7367d20f08cba91f",
    "painted from bgd_m.tga: 286533 bytes, FNV-1a 0ce6d0d770f77f19",
    "painted from font.tga: 24872 bytes, FNV-1a cbae383d7640c898",
    "painted from bgd_b.tga: 393234 bytes, FNV-1a b112dd952dfbbd3c",
    "painted from korvua.tga: 465839 bytes, FNV-1a 3d92c97064c02ecd",
    "painted from tlife.tga: 575458 bytes, FNV-1a ad4fc330d6a67666",
    "painted from rays.tga: 328385 bytes, FNV-1a 6a4ba038faa00768",
    "painted from korvuB.tga: 411283 bytes, FNV-1a a070767248839278",
    "painted from korvuC.tga: 1048594 bytes, FNV-1a d7461baee93d5ffa",
    "painted from korvuD.tga: 167453 bytes, FNV-1a d6056e90f8cbce64",
    "painted from start.tga: 186404 bytes, FNV-1a c01ca4f02175d65b",
    "painted from end.tga: 184449 bytes, FNV-1a 0c66114fce217860",
};

// The ID covers the whole encoded file, header included, so a change in the encoding alone also
// changes the ID.
std::string painted_from(const std::string &name, const std::vector<uint8_t> &bytes) {
  return glfw2_tga_painted_from(name.c_str(), bytes.data(), bytes.size());
}

std::vector<uint8_t> slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Goes through the encoder and decoder so that the comparison sees the byte values a reader of the
// file gets, not the painter's own. A failed decode is recorded as a test failure, but the image
// is still returned.
Glfw2Image decoded(const TgaPicture &picture) {
  const std::vector<uint8_t> bytes = tga_encode(picture);
  Glfw2Image image;
  EXPECT_EQ(glfw2_tga_decode(bytes.data(), bytes.size(), &image, nullptr), 1);
  return image;
}

// Colour as blending shows it (premultiplied by alpha) and alpha, 0 to 255.
void premultiplied(const Glfw2Image &image, size_t texel, double out[4]) {
  // One-channel pictures use their single value for all three colours, and only four-channel ones
  // carry alpha; the others count as opaque. A colour of 200 at alpha 128 comes out as about
  // 100.4, so colour hidden by low alpha weighs little in the score.
  const unsigned char *p = &image.pixels[texel * image.channels];
  const double alpha = image.channels == 4 ? p[3] : 255.0;
  for (int c = 0; c < 3; ++c) out[c] = p[image.channels == 1 ? 0 : c] * alpha / 255.0;
  out[3] = alpha;
}

// PSNR of the dense picture averaged down (each block of density x density texels) against the
// picture of density 1, over colour weighted by alpha and alpha itself.
double averaged_down_psnr(const Glfw2Image &one, const Glfw2Image &dense, int density) {
  // The dense picture must be exactly density times as wide and high as the other, since its
  // texels are indexed from the small picture's size; the caller asserts this first. At density 2,
  // texel (3, 1) is compared with the mean of dense columns 6 and 7 in rows 2 and 3.
  double squares = 0;
  for (int y = 0; y < one.height; ++y)
    for (int x = 0; x < one.width; ++x) {
      double mean[4] = {0, 0, 0, 0}, texel[4];
      for (int j = 0; j < density; ++j)
        for (int i = 0; i < density; ++i) {
          premultiplied(dense, static_cast<size_t>(y * density + j) * dense.width + x * density + i, texel);
          for (int c = 0; c < 4; ++c) mean[c] += texel[c] / (density * density);
        }
      premultiplied(one, static_cast<size_t>(y) * one.width + x, texel);
      for (int c = 0; c < 4; ++c) squares += (mean[c] - texel[c]) * (mean[c] - texel[c]);
    }
  // The 4 counts the three colours and alpha. A limit of 35 dB allows a mean square error of about
  // 20.6, or roughly 4.5 steps out of 255. Equal pictures would divide by zero below, so they
  // score infinity, which passes any limit.
  const double mse = squares / (4.0 * one.width * one.height);
  return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(PictureDensity, DensityOneGivesTheFilesFirstBaked) {
  const std::vector<PictureEntry> &entries = picture_entries();
  // Entries and IDs are paired by position, so the list of painters and kFirstBaked must keep the
  // same order. The size check has to stop the test here, or the loop could read past the array.
  ASSERT_EQ(entries.size(), std::size(kFirstBaked));
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(painted_from(std::string(entries[i].stem) + ".tga", tga_encode(entries[i].paint(1))), kFirstBaked[i]);
}

class AveragedDown : public ::testing::TestWithParam<const char *> {};

TEST_P(AveragedDown, IsThePictureOfDensityOne) {
  // The parameter is a picture's stem. One that no longer matches an entry fails at the assertion
  // below instead of being skipped.
  const PictureEntry *entry = nullptr;
  for (const PictureEntry &e : picture_entries())
    if (std::string(e.stem) == GetParam()) entry = &e;
  ASSERT_NE(entry, nullptr);
  const Glfw2Image one = decoded(entry->paint(1));
  for (int density : {2, 4, 8}) {
    SCOPED_TRACE("density " + std::to_string(density));
    const Glfw2Image dense = decoded(entry->paint(density));
    // These must be assertions that stop the test: averaged_down_psnr would read outside the dense
    // pixels if the sizes didn't match.
    ASSERT_EQ(dense.width, one.width * density);
    ASSERT_EQ(dense.height, one.height * density);
    ASSERT_EQ(dense.channels, one.channels);
    // Within what every OpenGL 2 driver holds, once raised to powers of two.
    EXPECT_LE(glfw2_power_of_two(dense.width), 4096);
    EXPECT_LE(glfw2_power_of_two(dense.height), 4096);
    const double psnr = averaged_down_psnr(one, dense, density);
    EXPECT_GE(psnr, 35.0);
    RecordProperty("psnr_" + std::to_string(density), std::to_string(psnr));
    std::printf("%s at %d: %.2f dB\n", entry->stem, density, psnr);
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, AveragedDown,
                         ::testing::Values("bgd_g", "cache", "particle1", "bgd_m", "font", "bgd_b", "korvua",
                                           "tlife", "rays", "korvuB", "korvuC", "korvuD", "start", "end"));

// The zodiac sign that a font lacks is a small diamond at that sign's place on the ring, not at
// the astrolabe's centre.
TEST(PictureDensity, AMissingZodiacSignIsDrawnInItsPlace) {
  // The font path is meant not to exist, so that every sign takes the fallback drawing.
  const Mask with_font = paint_astrolabe(512, 1, "/nonexistent/font.ttf");
  const float kPi = 3.14159265f;
  // Takes the strongest value in a 7 by 7 window, so a small rounding of the position doesn't
  // matter. Nothing checks bounds; the points used lie at most 218 texels from the centre at 256,
  // well inside the 512 texel mask.
  auto at = [&](float x, float y) {
    float most = 0;
    for (int j = -3; j <= 3; ++j)
      for (int i = -3; i <= 3; ++i)
        most = std::fmax(most, with_font.values[static_cast<size_t>(y + j) * 512 + static_cast<size_t>(x + i)]);
    return most;
  };
  for (int k = 0; k < 12; ++k) {
    // Each sign sits in the middle of its 30 degree sector, counted clockwise from the top. Sign 0
    // is at 75 degrees, and with the radius 0.79 + 0.06 = 0.85 of 256 that puts it near column
    // 312, row 45. The sine is subtracted because row numbers grow downwards.
    const float a = kPi / 2 - (k * 30.0f + 15.0f) * kPi / 180.0f;
    EXPECT_GT(at(256 + 0.79f * 256 * std::cos(a) + 0.06f * 256 * std::cos(a), 256 - 0.79f * 256 * std::sin(a) -
                                                                                 0.06f * 256 * std::sin(a)),
              0.9f)
        << "sign " << k;
  }
  // Where the diamonds used to land, the centre holds only the rete's own small circle.
  const Mask usual = paint_astrolabe(512, 1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // Only the 40 by 40 square round the centre is compared, as the signs themselves differ between
  // the two masks. A diamond drawn there would show up as a difference.
  for (int y = 236; y < 276; ++y)
    for (int x = 236; x < 276; ++x)
      ASSERT_NEAR(with_font.values[static_cast<size_t>(y) * 512 + x], usual.values[static_cast<size_t>(y) * 512 + x], 1e-4);
}

// A command ended by a signal gives -1, which matches neither of the exit codes the tests expect,
// 0 and 2.
int run(const std::string &command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fresh_folder() {
  char pattern[] = "/tmp/vantrel-density-XXXXXX";
  const char *dir = mkdtemp(pattern);
  return dir ? dir : "";
}

TEST(BakeDensity, ADenserSetNamesThePicturesItWasPaintedFrom) {
  const std::string dir = fresh_folder();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(run(std::string("'") + BAKE_PICTURES + "' --density 2 '" + dir + "'"), 0);
  const std::vector<PictureEntry> &entries = picture_entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].stem);
    const std::string path = dir + "/" + entries[i].stem + ".tga";
    const std::vector<uint8_t> bytes = slurp(path);
    // slurp gives an empty vector for a missing file, which is what an undrawn picture must be
    // here.
    if (!entries[i].drawn) {
      EXPECT_TRUE(bytes.empty()) << "a picture the show never draws needs no denser copy";
      continue;
    }
    // A TGA header is 18 bytes long, its first byte gives the length of the image ID, and the ID
    // follows the header. For bgd_g the ID has 61 characters, so it fills bytes 18 to 78.
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(std::string(bytes.begin() + 18, bytes.begin() + 18 + bytes[0]), kFirstBaked[i]);
    unlink(path.c_str());
  }
  rmdir(dir.c_str());
}

// The expected ID is computed from the picture now in the run folder, not taken from kFirstBaked,
// so replacing a picture without baking its denser copies again fails here.
TEST(BakeDensity, TheRunFolderDenserSetsBelongToItsPictures) {
  for (const char *set : {"2x", "4x"})
    for (const PictureEntry &e : picture_entries()) {
      if (!e.drawn) continue;
      SCOPED_TRACE(std::string(set) + "/" + e.stem);
      const std::string name = std::string(e.stem) + ".tga";
      const std::vector<uint8_t> dense = slurp(std::string(VANTREL_DATAS) + "/" + set + "/" + name);
      ASSERT_GT(dense.size(), 18u);
      EXPECT_EQ(std::string(dense.begin() + 18, dense.begin() + 18 + dense[0]),
                painted_from(name, slurp(std::string(VANTREL_DATAS) + "/" + name)));
    }
}

TEST(BakeDensity, ADensityNotOnTheLadderIsRefused) {
  const std::string dir = fresh_folder();
  ASSERT_FALSE(dir.empty());
  for (const char *density : {"3", "16", "0", "two", ""})
    EXPECT_EQ(run(std::string("'") + BAKE_PICTURES + "' --density '" + density + "' '" + dir + "' 2>/dev/null"), 2)
        << density;
  EXPECT_EQ(run(std::string("'") + BAKE_PICTURES + "' --density 2>/dev/null"), 2);
  // rmdir succeeds only on an empty folder, so this one call both checks that the refused runs
  // left no file and cleans up.
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "nothing written";
}

}  // namespace
