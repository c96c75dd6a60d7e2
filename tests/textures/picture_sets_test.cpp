// Denser pictures: which density the drawn size asks for, VANTREL_PICTURES, and the texture stage
// taking a denser copy only in place of the very picture it was painted from.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "glfw2.h"
#include "glfw2_internal.h"
#include "headless.h"
#include "resources/textures.h"
#include "tga_image.h"
#include "tga_writer.h"

namespace {

TEST(PictureDensityChoice, TheLowestDensityThatIsNotMagnified)
{
    const struct {
        int width, height, density;
    } cases[] = {
        {800, 600, 1},    {1024, 768, 2},   {1440, 1080, 2}, {1600, 1200, 2},
        {1601, 1201, 4},  {1920, 1440, 4},  {2880, 2160, 4}, {5120, 3840, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(glfw2_picture_density_choose(c.width, c.height, 800, 600, nullptr, "test"),
                  c.density)
            << c.width << "x" << c.height;
}

TEST(PictureDensityChoice, VantrelPicturesForcesOneAndABadValueIsSaidOnce)
{
    EXPECT_EQ(glfw2_picture_density_choose(2880, 2160, 800, 600, "1", "test"), 1);
    EXPECT_EQ(glfw2_picture_density_choose(800, 600, 800, 600, "4", "test"), 4);
    EXPECT_EQ(glfw2_picture_density_choose(800, 600, 800, 600, "2", "test"), 2);
    EXPECT_EQ(glfw2_picture_density_choose(800, 600, 800, 600, "", "test"), 1);
    testing::internal::CaptureStderr();
    for (const char *bad : {"8", "3", "2x", " 4", "high"})
        EXPECT_EQ(glfw2_picture_density_choose(1440, 1080, 800, 600, bad, "test"), 2) << bad;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "test: VANTREL_PICTURES=8 is not one of 1, 2, 4: ignored\n");
}

// A window whose target follows its framebuffer may go full screen: the display's size counts.
TEST(PictureDensityChoice, TheLargestTargetAWindowMayGet)
{
    const Glfw2TargetChoice fit = {true, 0, 0, 4}, fixed = {false, 0, 0, 1};
    const Glfw2TargetSize window = {800, 600, 800, 600, 4};
    Glfw2TargetSize largest = glfw2_target_size_largest(fit, window, 3840, 2160);
    EXPECT_EQ(largest.width, 2880);
    EXPECT_EQ(largest.height, 2160);
    largest = glfw2_target_size_largest(fixed, window, 3840, 2160);
    EXPECT_EQ(largest.width, 800);
    const Glfw2TargetSize maximised = {800, 600, 1440, 1080, 4};
    largest = glfw2_target_size_largest(fit, maximised, 1280, 1024);
    EXPECT_EQ(largest.width, 1440) << "never below the size it has";
    largest = glfw2_target_size_largest(fit, window, 0, 0);
    EXPECT_EQ(largest.width, 800) << "a display of unknown size";
}

const char *const kStems[] = {"bgd_g", "cache", "particle1", "bgd_m", "font", "bgd_b", "korvua",
                              "tlife", "rays", "korvuB", "korvuC", "korvuD", "start", "end"};
const unsigned int kNames[] = {2, 5, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18};

Glfw2Image grey(int side, unsigned char value)
{
    Glfw2Image image;
    image.width = image.height = side;
    image.channels = 1;
    image.pixels.assign(std::size_t(side) * side, value);
    return image;
}

// A copy of `picture` (whose file's bytes are `file`) painted at `density`, one grey value.
std::vector<unsigned char> denser_copy(const char *stem, const std::vector<unsigned char> &file,
                                       int side, unsigned char value)
{
    const std::string id = glfw2_tga_painted_from((std::string(stem) + ".tga").c_str(),
                                                  file.data(), file.size());
    std::vector<unsigned char> bytes = tga_write(grey(side, value), 3, 0, int(id.size()));
    std::copy(id.begin(), id.end(), bytes.begin() + 18);
    return bytes;
}

// A run folder of 2x2 pictures with copies at 4x4 in datas/2x/ and 8x8 in datas/4x/, and the
// show's texture stage in a headless window drawn at a size of the test's choosing.
class TextureStageDensity : public testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *set : {"datas", "datas/2x", "datas/4x"})
            ASSERT_EQ(mkdir(set, 0777), 0);
        for (const char *stem : kStems) {
            const std::vector<unsigned char> file = tga_write(grey(2, 100), 3, 0);
            ASSERT_TRUE(write_file(std::string("datas/") + stem + ".tga", file));
            ASSERT_TRUE(write_file(std::string("datas/2x/") + stem + ".tga",
                                   denser_copy(stem, file, 4, 102)));
            ASSERT_TRUE(write_file(std::string("datas/4x/") + stem + ".tga",
                                   denser_copy(stem, file, 8, 104)));
        }
    }
    void TearDown() override
    {
        glfwTerminate();
        glfw2_headless_set_target(0, 0, 1);
        unsetenv("VANTREL_PICTURES");
        if (!dir.empty() && chdir("/") == 0)
            std::filesystem::remove_all(dir);
    }

    // The texture stage at that size; each slot's level-0 width.
    std::vector<int> widths_at(int width, int height)
    {
        glfw2_headless_set_target(width, height, 1);
        EXPECT_TRUE(glfwInit());
        EXPECT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
        load_textures();
        std::vector<int> widths;
        for (unsigned int name : kNames) {
            glBindTexture(GL_TEXTURE_2D, name);
            GLint w = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            widths.push_back(w);
        }
        glfwTerminate();
        return widths;
    }

    static std::vector<int> all(int width) { return std::vector<int>(std::size(kStems), width); }

    std::string dir;
};

TEST_F(TextureStageDensity, TheSetFollowsTheSizeDrawn)
{
    EXPECT_EQ(widths_at(0, 0), all(2));
    EXPECT_EQ(widths_at(800, 600), all(2));
    EXPECT_EQ(widths_at(1920, 1080), all(4));
    EXPECT_EQ(widths_at(3840, 2160), all(8));
}

TEST_F(TextureStageDensity, VantrelPicturesForcesASet)
{
    setenv("VANTREL_PICTURES", "1", 1);
    EXPECT_EQ(widths_at(3840, 2160), all(2));
    setenv("VANTREL_PICTURES", "4", 1);
    EXPECT_EQ(widths_at(800, 600), all(8));
    setenv("VANTREL_PICTURES", "16", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(widths_at(1920, 1080), all(4));
    testing::internal::GetCapturedStderr();
}

// A picture replaced in the run folder is shown as it is, at every size; the denser copies of
// the others stay in use, and a copy painted from other bytes is passed over for the next.
TEST_F(TextureStageDensity, APictureOfTheUsersOwnWins)
{
    ASSERT_TRUE(write_file("datas/start.tga", tga_write(grey(16, 200), 3, 0)));
    ASSERT_TRUE(write_file("datas/4x/rays.tga",
                           denser_copy("rays", tga_write(grey(2, 99), 3, 0), 8, 104)));
    std::vector<int> expected = all(8);
    expected[12] = 16;  // start
    expected[8] = 4;    // rays: its 4x copy was painted from another picture, its 2x copy not
    EXPECT_EQ(widths_at(3840, 2160), expected);
    expected = all(2);
    expected[12] = 16;
    EXPECT_EQ(widths_at(800, 600), expected);
}

// A copy that cannot be decoded, or one that is missing, leaves the picture itself.
TEST_F(TextureStageDensity, ABrokenOrMissingCopyLeavesThePicture)
{
    std::vector<unsigned char> cut = denser_copy("korvuB", tga_write(grey(2, 100), 3, 0), 8, 104);
    cut.resize(cut.size() - 10);
    ASSERT_TRUE(write_file("datas/4x/korvuB.tga", cut));
    ASSERT_EQ(unlink("datas/4x/end.tga"), 0);
    ASSERT_EQ(unlink("datas/2x/end.tga"), 0);
    std::vector<int> expected = all(8);
    expected[9] = 2;   // korvuB
    expected[13] = 2;  // end
    EXPECT_EQ(widths_at(3840, 2160), expected);
}

// Loads that do not follow the preloaded list get their pictures as always.
TEST_F(TextureStageDensity, LoadsOutOfTheOrderPreloaded)
{
    glfw2_headless_set_target(3840, 2160, 1);
    ASSERT_TRUE(glfwInit());
    ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
    const char *files[] = {"datas/bgd_g.tga", "datas/cache.tga", "datas/end.tga"};
    glfw2_preload_textures(files, 3, GLFW_BUILD_MIPMAPS_BIT);
    for (const char *file : {"datas/bgd_g.tga", "datas/end.tga", "datas/cache.tga"}) {
        glBindTexture(GL_TEXTURE_2D, 20);
        ASSERT_EQ(glfwLoadTexture2D(file, GLFW_BUILD_MIPMAPS_BIT), 1) << file;
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        EXPECT_EQ(w, 8) << file;
        // Every level down to 1x1.
        unsigned char last = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 3, GL_LUMINANCE, GL_UNSIGNED_BYTE, &last);
        EXPECT_EQ(last, 104) << file;
    }
    EXPECT_EQ(glfwLoadTexture2D("datas/missing.tga", GLFW_BUILD_MIPMAPS_BIT), 0);
}

}  // namespace
