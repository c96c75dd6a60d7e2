// The texture's size steps: power-of-two sides by bilinear resampling, and the mipmap chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tga_image.h"
#include "tga_writer.h"

namespace {

// Builds a picture from listed bytes: rows bottom first, each texel's channels together. Nothing
// checks the count, so pixels must hold width * height * channels values. The tests feed such
// pictures, or noise, to the resize and mipmap functions and compare the results with worked
// values.
Glfw2Image picture(int width, int height, int channels, std::vector<unsigned char> pixels)
{
    Glfw2Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels = std::move(pixels);
    return image;
}

TEST(PowerOfTwo, SmallestNotBelow)
{
    // Exact powers stay as they are and one more jumps to the next: 256 gives 256, 257 gives 512.
    const struct { int n, expected; } cases[] = {
        {1, 1}, {2, 2}, {3, 4}, {5, 8}, {200, 256}, {256, 256}, {257, 512}, {480, 512},
        {640, 1024}, {8192, 8192},
    };
    for (const auto &c : cases)
        EXPECT_EQ(glfw2_power_of_two(c.n), c.expected) << c.n;
}

struct ResizeCase {
    const char *name;
    Glfw2Image from;
    int width, height;
    std::vector<unsigned char> expected;
};

// Corners pinned: destination texel i samples the source at i * (from - 1) / (to - 1).
const ResizeCase resize_cases[] = {
    // 6 2/3 rounds to 7, not down to 6.
    {"RowRoundsToNearest", picture(3, 1, 1, {0, 10, 0}), 4, 1, {0, 7, 7, 0}},
    {"ColumnRoundsToNearest", picture(1, 3, 1, {0, 10, 0}), 1, 4, {0, 7, 7, 0}},
    {"RampKeepsItsEnds", picture(2, 1, 1, {0, 255}), 4, 1, {0, 85, 170, 255}},
    {"ChannelsApart", picture(2, 1, 3, {0, 255, 10, 255, 0, 40}), 4, 1,
     {0, 255, 10, 85, 170, 20, 170, 85, 30, 255, 0, 40}},
    // Both axes at once: the centre of a 3x3 picture spreads over the middle 2x2 texels.
    {"BothAxes", picture(3, 3, 1, {0, 0, 0, 0, 90, 0, 0, 0, 0}), 4, 4,
     {0, 0, 0, 0, 0, 40, 40, 0, 0, 40, 40, 0, 0, 0, 0, 0}},
};

class Resize : public testing::TestWithParam<ResizeCase> {};

// In RowRoundsToNearest, 3 to 4 texels, i = 1 samples at 2 / 3, two thirds of the way from 0 up to
// 10, and i = 2 at 4 / 3, a third of the way back down, so both give 6 2/3. In BothAxes texel (1,
// 1) takes 90 * 2/3 * 2/3 = 40. The row and column cases also keep a side of 1, where the formula
// reads 0 / 0 and the one source texel must be used.
TEST_P(Resize, GivesExactTexels)
{
    const ResizeCase &c = GetParam();
    Glfw2Image out;
    glfw2_image_resize(c.from, c.width, c.height, &out);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.channels, c.from.channels);
    EXPECT_EQ(out.pixels, c.expected);
}

// The prefix names this suite Bilinear/Resize, which keeps it apart from the plain Resize tests
// below; GoogleTest wants one fixture class per suite.
INSTANTIATE_TEST_SUITE_P(Bilinear, Resize, testing::ValuesIn(resize_cases),
                         [](const testing::TestParamInfo<ResizeCase> &info) { return info.param.name; });

TEST(Resize, CornersStayAtTheCorners)
{
    const Glfw2Image source = noise_picture(5, 3, 4, 7);
    Glfw2Image out = source;
    // Column 7 samples 7 * 4 / 7 = 4 and row 3 samples 3 * 2 / 3 = 2, both whole, so no blending
    // touches the corners.
    glfw2_image_to_power_of_two(&out);
    ASSERT_EQ(out.width, 8);
    ASSERT_EQ(out.height, 4);
    auto texel = [](const Glfw2Image &image, int x, int y) {
        // Steps four bytes per texel, so it fits 4-channel pictures only.
        const unsigned char *p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
        return std::vector<unsigned char>(p, p + 4);
    };
    EXPECT_EQ(texel(out, 0, 0), texel(source, 0, 0));
    EXPECT_EQ(texel(out, 7, 0), texel(source, 4, 0));
    EXPECT_EQ(texel(out, 0, 3), texel(source, 0, 2));
    EXPECT_EQ(texel(out, 7, 3), texel(source, 4, 2));
}

// Only the side that changes is resampled: a 256x100 picture keeps its columns' values in
// every row where a source row lands exactly.
TEST(Resize, OnlyTheChangingSide)
{
    const Glfw2Image source = noise_picture(256, 100, 3, 3);
    Glfw2Image out = source;
    glfw2_image_to_power_of_two(&out);
    ASSERT_EQ(out.width, 256);
    ASSERT_EQ(out.height, 128);
    // 99 / 127 does not reduce, so the first and last rows are the only ones that land exactly on
    // a source row.
    const std::size_t row = 256 * 3;
    // Destination rows 0 and 127 are source rows 0 and 99.
    EXPECT_TRUE(std::equal(out.pixels.begin(), out.pixels.begin() + row, source.pixels.begin()));
    EXPECT_TRUE(std::equal(out.pixels.end() - row, out.pixels.end(), source.pixels.end() - row));
}

TEST(Resize, PowerOfTwoPicturesAreNotResampled)
{
    const Glfw2Image source = noise_picture(256, 256, 4, 1);
    Glfw2Image out = source;
    glfw2_image_to_power_of_two(&out);
    EXPECT_EQ(out.width, 256);
    EXPECT_EQ(out.height, 256);
    EXPECT_EQ(out.pixels, source.pixels);
}

TEST(Mipmaps, A640x480PictureGives11Levels)
{
    Glfw2Image image = noise_picture(640, 480, 3, 5);
    glfw2_image_to_power_of_two(&image);
    ASSERT_EQ(image.width, 1024);
    ASSERT_EQ(image.height, 512);
    const std::vector<Glfw2Image> chain = glfw2_mipmap_chain(image);
    // The chain leaves out level 0, hence the + 1. 1024 takes ten halvings to reach 1.
    ASSERT_EQ(chain.size() + 1, 11u);
    int width = 1024, height = 512;
    for (const Glfw2Image &level : chain) {
        width = std::max(1, width / 2);
        // The height gets to 1 a step before the width, at 2x1, and must stay there instead of
        // becoming 0.
        height = std::max(1, height / 2);
        EXPECT_EQ(level.width, width);
        EXPECT_EQ(level.height, height);
        EXPECT_EQ(level.pixels.size(), std::size_t(width) * height * 3);
    }
    EXPECT_EQ(chain.back().width, 1);
    EXPECT_EQ(chain.back().height, 1);
}

// Means rounded half up: 2x2 sums of 102 give 26 (not 25), pairs summing to 7 give 4 (not 3).
TEST(Mipmaps, ExactMeansOfFourThenTwo)
{
    const Glfw2Image level0 = picture(4, 2, 2, {
        10, 0,   20, 255,   1, 0,   2, 0,    // bottom row, two channels
        30, 0,   42, 255,   3, 1,   1, 0,    // top row
    });
    const std::vector<Glfw2Image> chain = glfw2_mipmap_chain(level0);
    // 4x2 to 2x1 averages blocks of four; 2x1 to 1x1 has a single row left and averages a pair.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].width, 2);
    EXPECT_EQ(chain[0].height, 1);
    // (10+20+30+42+2)/4 = 26, (0+255+0+255+2)/4 = 128, (1+2+3+1+2)/4 = 2, (0+0+1+0+2)/4 = 0
    EXPECT_EQ(chain[0].pixels, (std::vector<unsigned char>{26, 128, 2, 0}));
    // (26+2+1)/2 = 14, (128+0+1)/2 = 64
    EXPECT_EQ(chain[1].pixels, (std::vector<unsigned char>{14, 64}));
}

TEST(Mipmaps, AColumnPairsVertically)
{
    const Glfw2Image level0 = picture(1, 4, 1, {3, 4, 100, 200});
    const std::vector<Glfw2Image> chain = glfw2_mipmap_chain(level0);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].width, 1);
    EXPECT_EQ(chain[0].height, 2);
    // With one column, each mean takes two texels from neighbouring rows: (3+4+1)/2 = 4 and
    // (100+200+1)/2 = 150, then (4+150+1)/2 = 77.
    EXPECT_EQ(chain[0].pixels, (std::vector<unsigned char>{4, 150}));
    EXPECT_EQ(chain[1].pixels, (std::vector<unsigned char>{77}));
}

TEST(Mipmaps, OneTexelHasNoLevelsBelow)
{
    // The result is empty, so code that takes back() of a chain has to check first.
    EXPECT_TRUE(glfw2_mipmap_chain(picture(1, 1, 4, {1, 2, 3, 4})).empty());
}

}  // namespace
