// Decoding TGA bytes: every accepted kind, origin and packing, the fields the loader ignores,
// and the refusals, none of which may read outside the file's bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tga_image.h"
#include "tga_writer.h"

namespace {

// Decodes from a heap copy of exactly `size` bytes, so that a read past the end is caught by
// AddressSanitizer.
int decode(const std::vector<unsigned char> &bytes, Glfw2Image *image, const char **reason,
           std::size_t size)
{
    std::vector<unsigned char> exact(bytes.begin(), bytes.begin() + size);
    return glfw2_tga_decode(exact.data(), exact.size(), image, reason);
}

int decode(const std::vector<unsigned char> &bytes, Glfw2Image *image, const char **reason = nullptr)
{
    return decode(bytes, image, reason, bytes.size());
}

struct Kind {
    const char *name;
    int image_type;
    int channels;  // of the picture: the map's entries for colour-mapped kinds, else the pixels'
};

const Kind kinds[] = {
    {"Mapped24", 1, 3},   {"Mapped32", 1, 4},    {"Truecolour8", 2, 1},  {"Truecolour24", 2, 3},
    {"Truecolour32", 2, 4}, {"Grey8", 3, 1},     {"RleMapped24", 9, 3},  {"RleMapped32", 9, 4},
    {"RleTruecolour8", 10, 1}, {"RleTruecolour24", 10, 3}, {"RleTruecolour32", 10, 4},
    {"RleGrey8", 11, 1},
};

class KindAndOrigin : public testing::TestWithParam<std::tuple<Kind, int>> {};

// Whatever the kind, corner and packing, the texture is the picture as seen, bottom row first.
TEST_P(KindAndOrigin, GivesThePictureAsSeen)
{
    const auto [kind, origin] = GetParam();
    const Glfw2Image seen = test_picture(7, 5, kind.channels);
    const std::vector<unsigned char> file = tga_write(seen, kind.image_type, origin);

    Glfw2Image image;
    const char *reason = nullptr;
    ASSERT_EQ(decode(file, &image, &reason), 1) << reason;
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(image.channels, kind.channels);
    EXPECT_EQ(image.pixels, seen.pixels);
}

std::string kind_and_origin_name(const testing::TestParamInfo<KindAndOrigin::ParamType> &info)
{
    static const char *corners[] = {"BottomLeft", "BottomRight", "TopLeft", "TopRight"};
    return std::string(std::get<0>(info.param).name) + corners[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Tga, KindAndOrigin,
                         testing::Combine(testing::ValuesIn(kinds), testing::Values(0, 1, 2, 3)),
                         kind_and_origin_name);

// Bytes written by hand rather than by the test writer: a 2x2 24-bit picture stored from the
// top right, with an ID field and origin fields that must be ignored.
TEST(TgaDecode, OrientationAndColourOrderByHand)
{
    const std::vector<unsigned char> file = {
        3, 0, 2, 0, 0, 0, 0, 0,  // ID length 3, no map, true colour
        9, 0, 7, 0,              // x and y origin: ignored
        2, 0, 2, 0, 24, 0x30,    // 2x2, 24 bits, top right
        'a', 'b', 'c',           // ID field
        1, 2, 3, 4, 5, 6,        // top row, right to left, B G R
        7, 8, 9, 10, 11, 12,     // bottom row, right to left
    };
    Glfw2Image image;
    ASSERT_EQ(decode(file, &image), 1);
    const std::vector<unsigned char> expected = {
        12, 11, 10, 9, 8, 7,  // bottom row, left to right, R G B
        6, 5, 4, 3, 2, 1,     // top row
    };
    EXPECT_EQ(image.pixels, expected);
}

// A colour-mapped run-length file by hand: a 32-bit map whose first-index field and the
// descriptor's alpha bits are ignored; a run packet crossing the row end.
TEST(TgaDecode, MappedRunAcrossRowsByHand)
{
    const std::vector<unsigned char> file = {
        0, 1, 9, 5, 0, 2, 0, 32,          // map of 2 entries, first index 5 (ignored), 32 bits
        0, 0, 0, 0, 3, 0, 2, 0, 8, 0x0f,  // 3x2, 8-bit indices, bottom left, alpha bits 15
        10, 20, 30, 40,                   // entry 0: B G R A
        50, 60, 70, 80,                   // entry 1
        0x83, 1,                          // 4 times index 1: the bottom row and one more
        0x01, 0, 1,                       // index 0, then index 1
    };
    Glfw2Image image;
    ASSERT_EQ(decode(file, &image), 1);
    ASSERT_EQ(image.channels, 4);
    const std::vector<unsigned char> expected = {
        70, 60, 50, 80, 70, 60, 50, 80, 70, 60, 50, 80,  // bottom row
        70, 60, 50, 80, 30, 20, 10, 40, 70, 60, 50, 80,  // top row
    };
    EXPECT_EQ(image.pixels, expected);
}

// A true-colour picture may carry a colour map it does not use: it is skipped.
TEST(TgaDecode, SkipsAnUnusedColourMap)
{
    const std::vector<unsigned char> file = {
        0, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0,
        1, 1, 1, 2, 2, 2,  // the unused map
        3, 4, 5,           // the one pixel
    };
    Glfw2Image image;
    ASSERT_EQ(decode(file, &image), 1);
    EXPECT_EQ(image.pixels, (std::vector<unsigned char>{5, 4, 3}));
}

// The last packet may promise more pixels than the picture holds; the surplus is not needed,
// even when the file ends before it.
TEST(TgaDecode, LastPacketLongerThanThePicture)
{
    const std::vector<unsigned char> run = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            2, 0, 1, 0, 8, 0, 0xff, 42};
    const std::vector<unsigned char> raw = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            2, 0, 1, 0, 8, 0, 0x7f, 42, 43};
    Glfw2Image image;
    ASSERT_EQ(decode(run, &image), 1);
    EXPECT_EQ(image.pixels, (std::vector<unsigned char>{42, 42}));
    ASSERT_EQ(decode(raw, &image), 1);
    EXPECT_EQ(image.pixels, (std::vector<unsigned char>{42, 43}));
}

struct Refusal {
    const char *name;
    std::function<void(std::vector<unsigned char> &)> change;
};

// A valid 2x2 colour-mapped picture with a 24-bit map of 2 entries, changed by each case.
std::vector<unsigned char> mapped_2x2(void)
{
    return {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0,
            1, 2, 3, 4, 5, 6,  // map
            0, 1, 1, 0};       // indices
}

const Refusal refusals[] = {
    {"SixteenBitPixels", [](auto &f) { f[1] = 0; f[2] = 2; f[7] = 0; f[16] = 16; }},
    {"FifteenBitPixels", [](auto &f) { f[1] = 0; f[2] = 2; f[7] = 0; f[16] = 15; }},
    {"SixteenBitMap", [](auto &f) { f[7] = 16; }},
    {"EightBitMap", [](auto &f) { f[7] = 8; }},
    {"MapOf257Entries", [](auto &f) { f[5] = 1; f[6] = 1; f.resize(f.size() + 3 * 255); }},
    {"MapOfNoEntries", [](auto &f) { f[5] = 0; }},
    {"MapTypeTwo", [](auto &f) { f[1] = 2; }},
    {"ImageTypeZero", [](auto &f) { f[2] = 0; }},
    {"ImageTypeFour", [](auto &f) { f[2] = 4; }},
    {"ImageTypeThirtyTwo", [](auto &f) { f[2] = 32; }},
    {"MappedWithoutMap", [](auto &f) { f[1] = 0; }},
    {"MappedWith24BitIndices", [](auto &f) { f[16] = 24; f.resize(f.size() + 8); }},
    {"WidthZero", [](auto &f) { f[12] = 0; }},
    {"HeightZero", [](auto &f) { f[14] = 0; }},
    {"WiderThanTheCap", [](auto &f) { f[12] = 0x01; f[13] = 0x20; }},  // 8193
    {"IndexPastTheMap", [](auto &f) { f.back() = 2; }},
    {"IndexFarPastTheMap", [](auto &f) { f[24] = 255; }},
    // 65535 x 65535 x 4 bytes: far more than can be had, and far more than the file holds.
    {"AbsurdSize", [](auto &f) { f[1] = 0; f[2] = 10; f[7] = 0; f[12] = f[13] = f[14] = f[15] = 0xff; f[16] = 32; }},
    // 8192 x 8192 run-length: within the cap, but 30 bytes cannot hold 64 Mi pixels.
    {"RunLengthClaimBeyondTheBytes", [](auto &f) { f[2] = 9; f[12] = 0; f[13] = 0x20; f[14] = 0; f[15] = 0x20; f.push_back(0xff); f.push_back(0); }},
    {"RawClaimBeyondTheBytes", [](auto &f) { f[12] = 3; }},
};

class TgaRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(TgaRefusal, IsRefusedAndLeavesThePictureAlone)
{
    std::vector<unsigned char> file = mapped_2x2();
    GetParam().change(file);
    Glfw2Image image = test_picture(1, 1, 3);
    const Glfw2Image before = image;
    const char *reason = nullptr;
    EXPECT_EQ(decode(file, &image, &reason), 0);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason).find('\n'), std::string::npos);
    EXPECT_EQ(image.pixels, before.pixels);
    EXPECT_EQ(image.width, 1);
}

INSTANTIATE_TEST_SUITE_P(Tga, TgaRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal> &info) { return info.param.name; });

TEST(TgaRefusal, TheUnchangedFixtureLoads)
{
    Glfw2Image image;
    EXPECT_EQ(decode(mapped_2x2(), &image), 1);
}

// Every file cut short anywhere is refused, without reading past its last byte.
TEST(TgaRefusal, EveryCutIsRefused)
{
    const Glfw2Image seen = test_picture(9, 4, 4);
    const std::vector<std::vector<unsigned char>> files = {
        tga_write(seen, 2, 0, 5), tga_write(seen, 10, 2, 5), tga_write(seen, 9, 1, 5),
        tga_write(test_picture(9, 4, 1), 11, 3)};
    for (const auto &file : files) {
        Glfw2Image image;
        ASSERT_EQ(decode(file, &image, nullptr, file.size()), 1);
        for (std::size_t size = 0; size < file.size(); size++)
            EXPECT_EQ(decode(file, &image, nullptr, size), 0) << "cut at " << size << " of " << file.size();
    }
}

}  // namespace
