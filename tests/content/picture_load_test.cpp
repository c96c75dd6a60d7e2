// The baked pictures through the show's picture loader, in a headless context: every one loads,
// in the format and size the show expects, and the writer's kinds all decode alike.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <filesystem>

#include "glfw2.h"
#include "headless.h"
#include "resources/textures.h"
#include "tga_write.h"

namespace {

class PictureLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW), 1);
  }
  static void TearDownTestSuite() { glfwTerminate(); }

  // Loads into a fresh texture name; 0 when the loader refuses.
  static GLuint load(const std::string &path) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (glfwLoadTexture2D(path.c_str(), GLFW_BUILD_MIPMAPS_BIT) != 1) return 0;
    return name;
  }

  static GLint level0(GLenum what) {
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
    return v;
  }

  static std::vector<uint8_t> texels_rgba() {
    std::vector<uint8_t> px(static_cast<size_t>(level0(GL_TEXTURE_WIDTH)) * level0(GL_TEXTURE_HEIGHT) * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
};

struct Expected {
  const char *stem;
  GLint format;
  int width, height;
};

const Expected kPictures[] = {
    {"bgd_g", GL_RGB, 512, 256},      {"cache", GL_LUMINANCE, 256, 256}, {"particle1", GL_RGBA, 64, 64},
    {"bgd_m", GL_RGB, 512, 256},      {"font", GL_RGBA, 256, 256},       {"bgd_b", GL_RGB, 512, 256},
    {"korvua", GL_RGBA, 512, 512},    {"tlife", GL_RGBA, 512, 512},      {"rays", GL_RGBA, 512, 512},
    {"korvuB", GL_RGBA, 512, 512},    {"korvuC", GL_RGBA, 512, 512},     {"korvuD", GL_RGBA, 512, 512},
    {"start", GL_RGBA, 512, 512},     {"end", GL_RGBA, 512, 512},
};

TEST_F(PictureLoad, EveryBakedPictureLoadsInTheExpectedFormatAndSize) {
  for (const Expected &e : kPictures) {
    SCOPED_TRACE(e.stem);
    GLuint name = load(std::string(VANTREL_DATAS) + "/" + e.stem + ".tga");
    ASSERT_NE(name, 0u);
    EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), e.format);
    EXPECT_EQ(level0(GL_TEXTURE_WIDTH), e.width);
    EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), e.height);
    glDeleteTextures(1, &name);
  }
}

// Byte c sits in column c mod 16 and row c div 16 counted from the top of the picture.
TEST_F(PictureLoad, FontCellsSitWhereTheGlyphListsLookForThem) {
  GLuint name = load(std::string(VANTREL_DATAS) + "/font.tga");
  ASSERT_NE(name, 0u);
  std::vector<uint8_t> px = texels_rgba();
  auto ink = [&](int c) {
    const int x0 = (c % 16) * 16, y0 = (15 - c / 16) * 16;  // texture rows count from the bottom
    int sum = 0;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x) sum += px[(static_cast<size_t>(y) * 256 + x) * 4 + 3];
    return sum;
  };
  EXPECT_EQ(ink(' '), 0);
  EXPECT_EQ(ink(0), 0);
  for (int c : {'A', 'W', 'g', '0', '#', '~'}) EXPECT_GT(ink(c), 8 * 255) << static_cast<char>(c);
  // 'l' has its ink at the top of the cell, '_' at the bottom: the grid is not upside down.
  auto row_ink = [&](int c, int row_from_top) {
    const int x0 = (c % 16) * 16, y = (15 - c / 16) * 16 + (15 - row_from_top);
    int sum = 0;
    for (int x = x0; x < x0 + 16; ++x) sum += px[(static_cast<size_t>(y) * 256 + x) * 4 + 3];
    return sum;
  };
  int underscore_top = 0, underscore_bottom = 0;
  for (int r = 0; r < 6; ++r) underscore_top += row_ink('_', r);
  for (int r = 10; r < 16; ++r) underscore_bottom += row_ink('_', r);
  EXPECT_EQ(underscore_top, 0);
  EXPECT_GT(underscore_bottom, 0);
  glDeleteTextures(1, &name);
}

// One small picture written as each kind the baker uses gives the same texels.
TEST_F(PictureLoad, WriterKindsDecodeToTheSameTexels) {
  TgaPicture base;
  base.width = 6;
  base.height = 4;
  base.bytes_per_pixel = 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      bool run = x < 3;  // runs on the left, distinct texels on the right
      base.pixels.insert(base.pixels.end(), {static_cast<uint8_t>(run ? 200 : 40 * x), static_cast<uint8_t>(30 * y),
                                             static_cast<uint8_t>(run ? 10 : x + y), static_cast<uint8_t>(run ? 255 : 60 + x)});
    }
  char dir_pattern[] = "/tmp/vantrel-tga-XXXXXX";
  const std::string dir = mkdtemp(dir_pattern);
  std::vector<std::vector<uint8_t>> results;
  int variant = 0;
  for (bool rle : {false, true})
    for (bool top_left : {false, true}) {
      TgaPicture p = base;
      p.rle = rle;
      p.top_left = top_left;
      const std::string path = dir + "/v" + std::to_string(variant++) + ".tga";
      ASSERT_TRUE(tga_write(path, p));
      GLuint name = load(path);
      ASSERT_NE(name, 0u) << "rle " << rle << " top_left " << top_left;
      results.push_back(texels_rgba());
      glDeleteTextures(1, &name);
      unlink(path.c_str());
    }
  rmdir(dir.c_str());
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "variant " << i;
}

// A copy of the run folder with one picture of the user's own in place of start.tga, played at
// 2160p: that slot shows the user's picture, every other drawn slot its set of density 4, and
// the two pictures never drawn their only one.
TEST(RunFolderPictures, APictureOfTheUsersOwnAt2160p) {
  char dir_pattern[] = "/tmp/vantrel-run-XXXXXX";
  const std::string dir = mkdtemp(dir_pattern);
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/datas");
  for (const fs::directory_entry &entry : fs::directory_iterator(VANTREL_DATAS))
    if (entry.path().filename() != "start.tga")
      fs::create_symlink(entry.path(), fs::path(dir) / "datas" / entry.path().filename());
  TgaPicture own;
  own.width = 300;
  own.height = 200;
  own.bytes_per_pixel = 4;
  for (int i = 0; i < 300 * 200; ++i) own.pixels.insert(own.pixels.end(), {200, 40, 40, 255});
  ASSERT_TRUE(tga_write(dir + "/datas/start.tga", own));
  const std::string before = fs::current_path();
  fs::current_path(dir);

  glfw2_headless_set_target(3840, 2160, 1);
  ASSERT_EQ(glfwInit(), 1);
  ASSERT_EQ(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW), 1);
  load_textures();
  const struct {
    unsigned int name;
    int width, height;
  } expected[] = {{bgd_g, 2048, 1024}, {cache, 1024, 1024}, {particle1, 64, 64}, {bgd_m, 2048, 1024},
                  {font, 256, 256},    {bgd_b, 2048, 1024}, {korvua, 2048, 2048}, {tlife, 2048, 2048},
                  {rays, 2048, 2048},  {korvuB, 2048, 2048}, {korvuC, 2048, 2048}, {korvuD, 2048, 2048},
                  {start, 512, 256},   {end, 2048, 2048}};
  for (const auto &e : expected) {
    SCOPED_TRACE(e.name);
    glBindTexture(GL_TEXTURE_2D, e.name);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, e.width);
    EXPECT_EQ(height, e.height);
  }
  // The user's picture itself, resized to its texture as any picture is.
  glBindTexture(GL_TEXTURE_2D, start);
  std::vector<uint8_t> texel(512 * 256 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
  EXPECT_EQ(std::vector<uint8_t>(texel.begin(), texel.begin() + 4), (std::vector<uint8_t>{200, 40, 40, 255}));
  glfwTerminate();
  glfw2_headless_set_target(0, 0, 1);
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
