// Pictures made by another project's tools: each loads and equals its PNG, or is refused.
// tests/textures/fetch_peer.sh puts them in the build folder before these run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tga_image.h"
#include "tga_writer.h"

namespace {

// The folder comes from a macro set at compile time. The table cases compare each file with a PNG
// in the same folder, while the PeerFiles tests check sizes and orientation directly.
const std::string peer_dir = VANTREL_TGA_PEER_DIR;

bool have_peer_dir(void)
{
    struct stat info;
    return stat(peer_dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A macro, since ASSERT_TRUE returns from the function it stands in: inside a helper it would let
// the test run on. Missing pictures thus fail a test instead of skipping it.
#define REQUIRE_PEER_DIR()                                                                  \
    ASSERT_TRUE(have_peer_dir()) << "the peer pictures are missing: " << peer_dir           \
                                 << " (tests/textures/fetch_peer.sh fetches them)"

struct PeerCase {
    const char *file;
    const char *png;  // the picture it must equal, or nullptr when it must be refused
    // Also passed to read_png, so that both buffers have the same layout and compare byte for
    // byte. Refused files hold 0, which is not read.
    int channels;
};

// Files that share a PNG must all decode to the same pixels: 200x32_p_bl_raw.tga and
// 200x32_p_tl_rle.tga, for example, are both held against 200x32_p.png.
const PeerCase peer_cases[] = {
    {"1x1_l_bl_raw.tga", "1x1_l.png", 1},        {"1x1_l_bl_rle.tga", "1x1_l.png", 1},
    {"1x1_l_tl_raw.tga", "1x1_l.png", 1},        {"1x1_l_tl_rle.tga", "1x1_l.png", 1},
    {"200x32_l_bl_raw.tga", "200x32_l.png", 1},  {"200x32_l_bl_rle.tga", "200x32_l.png", 1},
    {"200x32_l_tl_raw.tga", "200x32_l.png", 1},  {"200x32_l_tl_rle.tga", "200x32_l.png", 1},
    {"200x32_p_bl_raw.tga", "200x32_p.png", 3},  {"200x32_p_bl_rle.tga", "200x32_p.png", 3},
    {"200x32_p_tl_raw.tga", "200x32_p.png", 3},  {"200x32_p_tl_rle.tga", "200x32_p.png", 3},
    {"200x32_rgb_bl_raw.tga", "200x32_rgb.png", 3},   {"200x32_rgb_bl_rle.tga", "200x32_rgb.png", 3},
    {"200x32_rgb_tl_raw.tga", "200x32_rgb.png", 3},   {"200x32_rgb_tl_rle.tga", "200x32_rgb.png", 3},
    {"200x32_rgba_bl_raw.tga", "200x32_rgba.png", 4}, {"200x32_rgba_bl_rle.tga", "200x32_rgba.png", 4},
    {"200x32_rgba_tl_raw.tga", "200x32_rgba.png", 4}, {"200x32_rgba_tl_rle.tga", "200x32_rgba.png", 4},
    {"cross_scan_line.tga", "cross_scan_line.png", 1},
    {"200x32_la_bl_raw.tga", nullptr, 0},  {"200x32_la_bl_rle.tga", nullptr, 0},
    {"200x32_la_tl_raw.tga", nullptr, 0},  {"200x32_la_tl_rle.tga", nullptr, 0},
    {"la.tga", nullptr, 0},                {"rgba16.tga", nullptr, 0},
    {"p_16.tga", nullptr, 0},              {"p_8.tga", nullptr, 0},
    {"cross_scan_line_truncated.tga", nullptr, 0},
};

class Peer : public testing::TestWithParam<PeerCase> {};

TEST_P(Peer, LoadsAsItsPngOrIsRefused)
{
    REQUIRE_PEER_DIR();
    const PeerCase &c = GetParam();
    Glfw2Image image;
    const char *reason = nullptr;
    const int loaded = glfw2_tga_load_file((peer_dir + "/" + c.file).c_str(), &image, &reason);
    // A refusal is judged by the return value alone; reason is not looked at.
    if (!c.png) {
        EXPECT_EQ(loaded, 0);
        return;
    }
    ASSERT_EQ(loaded, 1) << reason;
    Glfw2Image expected;
    ASSERT_TRUE(read_png(peer_dir + "/" + c.png, c.channels, &expected));
    EXPECT_EQ(image.channels, c.channels);
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    // Compared as a plain bool, so a failure does not print the pixels.
    EXPECT_TRUE(image.pixels == expected.pixels);
}

INSTANTIATE_TEST_SUITE_P(Tga, Peer, testing::ValuesIn(peer_cases),
                         [](const testing::TestParamInfo<PeerCase> &info) {
                             // GoogleTest takes letters, digits and underscores in a parameter's
                             // name, so 1x1_l_bl_raw.tga becomes 1x1_l_bl_raw_tga. Names must also
                             // be unique, so two files may not differ in punctuation alone.
                             std::string name = info.param.file;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(PeerFiles, IdFieldIsSkipped)
{
    REQUIRE_PEER_DIR();
    Glfw2Image image;
    ASSERT_EQ(glfw2_tga_load_file((peer_dir + "/tga_id_field.tga").c_str(), &image, nullptr), 1);
    // There is no PNG to compare with here: size and channel count are checked, not pixels.
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 100);
    EXPECT_EQ(image.channels, 3);
}

// The same stored pixels with three origins: each is the others' mirror image as its corner says.
TEST(PeerFiles, OriginsMirror)
{
    REQUIRE_PEER_DIR();
    Glfw2Image bottom_left, bottom_right, top_right;
    ASSERT_EQ(glfw2_tga_load_file((peer_dir + "/rgb32rle.tga").c_str(), &bottom_left, nullptr), 1);
    ASSERT_EQ(glfw2_tga_load_file((peer_dir + "/rgb32rle_bottom_right.tga").c_str(), &bottom_right, nullptr), 1);
    ASSERT_EQ(glfw2_tga_load_file((peer_dir + "/rgb32rle_top_right.tga").c_str(), &top_right, nullptr), 1);
    ASSERT_EQ(bottom_left.width, 199);
    ASSERT_EQ(bottom_left.height, 199);
    ASSERT_EQ(bottom_left.channels, 4);
    const int n = 199;
    // Mismatched bytes are counted, since an assertion per byte would mean 199 * 199 * 4 = 158404
    // of them.
    int mirrored = 0, turned = 0;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            for (int c = 0; c < 4; c++) {
                const unsigned char v = bottom_left.pixels[(y * n + x) * 4 + c];
                // Same row, column reversed: x = 0 is held against x = 198.
                mirrored += bottom_right.pixels[(y * n + (n - 1 - x)) * 4 + c] != v;
                // Row and column both reversed: (0, 0) is held against (198, 198).
                turned += top_right.pixels[((n - 1 - y) * n + (n - 1 - x)) * 4 + c] != v;
            }
    EXPECT_EQ(mirrored, 0);
    EXPECT_EQ(turned, 0);
    // A picture that is its own mirror image would give a mirrored count of 0 even with the origin
    // ignored; this rules that out.
    EXPECT_NE(bottom_left.pixels, bottom_right.pixels);
}

}  // namespace
