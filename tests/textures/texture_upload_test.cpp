// glfwLoadTexture2D in a headless context: when it works at all, the formats, the resized level
// 0, both mipmap paths, and the pixel-store and texture state it must put back.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "gl_context.h"
#include "glfw2_internal.h"
#include "texture_load.h"
#include "tga_image.h"

namespace {

GLint level_param(int level, GLenum name)
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

std::vector<unsigned char> read_level(int level, GLenum format, int channels)
{
    const int width = level_param(level, GL_TEXTURE_WIDTH);
    const int height = level_param(level, GL_TEXTURE_HEIGHT);
    std::vector<unsigned char> pixels(std::size_t(width) * height * channels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool has_generate_mipmap(void)
{
    const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    return list && strstr((std::string(" ") + list + " ").c_str(), " GL_SGIS_generate_mipmap ");
}

class Upload : public GlTest {
protected:
    void TearDown() override
    {
        glfw2_texture_use_generate_mipmap = 1;
        GlTest::TearDown();
    }
};

// Only while the library is initialised and a window open.
TEST(UploadWithoutWindow, ReturnsZero)
{
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/a.tga";
    ASSERT_TRUE(write_file(path, tga_write(test_picture(2, 2, 3), 2, 0)));
    EXPECT_EQ(glfwLoadTexture2D(path.c_str(), GLFW_BUILD_MIPMAPS_BIT), 0);
    ASSERT_TRUE(glfwInit());
    EXPECT_EQ(glfwLoadTexture2D(path.c_str(), GLFW_BUILD_MIPMAPS_BIT), 0);
    ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
    glBindTexture(GL_TEXTURE_2D, 3);
    EXPECT_EQ(glfwLoadTexture2D(path.c_str(), GLFW_BUILD_MIPMAPS_BIT), 1);
    glfwTerminate();
    EXPECT_EQ(glfwLoadTexture2D(path.c_str(), GLFW_BUILD_MIPMAPS_BIT), 0);
    std::filesystem::remove_all(dir);
}

struct FormatCase {
    const char *name;
    int image_type;
    int channels;
    int flags;
    GLenum format;
};

const FormatCase format_cases[] = {
    {"Grey", 3, 1, 0, GL_LUMINANCE},
    {"EightBitTrueColour", 2, 1, 0, GL_LUMINANCE},
    {"GreyAsAlphaMap", 11, 1, GLFW_ALPHA_MAP_BIT, GL_ALPHA},
    {"Rgb", 2, 3, 0, GL_RGB},
    {"MappedRgb", 9, 3, 0, GL_RGB},
    {"Rgba", 10, 4, 0, GL_RGBA},
    {"MappedRgba", 1, 4, 0, GL_RGBA},
};

class Format : public GlTest, public testing::WithParamInterface<FormatCase> {};

// Level 0 holds the resized picture, in the format its bytes per pixel give.
TEST_P(Format, UploadsTheResizedPicture)
{
    const FormatCase &c = GetParam();
    const Glfw2Image seen = test_picture(5, 3, c.channels);
    ASSERT_TRUE(write_file("p.tga", tga_write(seen, c.image_type, 2)));
    glBindTexture(GL_TEXTURE_2D, 4);
    ASSERT_EQ(glfwLoadTexture2D("p.tga", c.flags), 1);

    EXPECT_EQ(level_param(0, GL_TEXTURE_INTERNAL_FORMAT), GLint(c.format));
    EXPECT_EQ(level_param(0, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(level_param(0, GL_TEXTURE_HEIGHT), 4);
    // Without GLFW_BUILD_MIPMAPS_BIT there is only level 0.
    EXPECT_EQ(level_param(1, GL_TEXTURE_WIDTH), 0);
    Glfw2Image expected = seen;
    glfw2_image_to_power_of_two(&expected);
    EXPECT_EQ(read_level(0, c.format, c.channels), expected.pixels);
}

INSTANTIATE_TEST_SUITE_P(Texture, Format, testing::ValuesIn(format_cases),
                         [](const testing::TestParamInfo<FormatCase> &info) { return info.param.name; });

// Our own levels, when the extension is not to be used, are exactly the mipmap chain.
TEST_F(Upload, OwnMipmapsDownToOneTexel)
{
    glfw2_texture_use_generate_mipmap = 0;
    const Glfw2Image seen = noise_picture(6, 3, 3, 9);
    ASSERT_TRUE(write_file("p.tga", tga_write(seen, 2, 0)));
    glBindTexture(GL_TEXTURE_2D, 4);
    ASSERT_EQ(glfwLoadTexture2D("p.tga", GLFW_BUILD_MIPMAPS_BIT), 1);

    Glfw2Image level0 = seen;
    glfw2_image_to_power_of_two(&level0);
    const std::vector<Glfw2Image> chain = glfw2_mipmap_chain(level0);
    ASSERT_EQ(chain.size(), 3u);  // 4x2, 2x1, 1x1 under 8x4
    EXPECT_EQ(read_level(0, GL_RGB, 3), level0.pixels);
    for (std::size_t i = 0; i < chain.size(); i++) {
        EXPECT_EQ(level_param(i + 1, GL_TEXTURE_WIDTH), chain[i].width);
        EXPECT_EQ(level_param(i + 1, GL_TEXTURE_HEIGHT), chain[i].height);
        EXPECT_EQ(read_level(i + 1, GL_RGB, 3), chain[i].pixels) << "level " << i + 1;
    }
    EXPECT_EQ(level_param(4, GL_TEXTURE_WIDTH), 0);
}

// With the extension OpenGL builds the levels, and the texture's own setting is put back.
TEST_F(Upload, GeneratedMipmapsLeaveTheSettingAsItWas)
{
    if (!has_generate_mipmap())
        GTEST_SKIP() << "the context does not offer GL_SGIS_generate_mipmap";
    ASSERT_TRUE(write_file("p.tga", tga_write(noise_picture(640, 480, 4, 2), 2, 0)));
    for (GLint former : {GL_FALSE, GL_TRUE}) {
        glBindTexture(GL_TEXTURE_2D, former == GL_TRUE ? 5 : 4);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, former);
        ASSERT_EQ(glfwLoadTexture2D("p.tga", GLFW_BUILD_MIPMAPS_BIT), 1);
        GLint now = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &now);
        EXPECT_EQ(now, former);
        EXPECT_EQ(level_param(0, GL_TEXTURE_WIDTH), 1024);
        EXPECT_EQ(level_param(0, GL_TEXTURE_HEIGHT), 512);
        EXPECT_EQ(level_param(10, GL_TEXTURE_WIDTH), 1);
        EXPECT_EQ(level_param(10, GL_TEXTURE_HEIGHT), 1);
        EXPECT_EQ(level_param(11, GL_TEXTURE_WIDTH), 0);
    }
}

// The unpack alignment is 1 for the upload (a 3x1 RGB picture has rows of 9 bytes) and is put
// back afterwards, on either path and after a refusal.
TEST_F(Upload, PutsTheUnpackAlignmentBack)
{
    const Glfw2Image seen = noise_picture(3, 3, 3, 4);
    ASSERT_TRUE(write_file("p.tga", tga_write(seen, 2, 0)));
    std::vector<unsigned char> bad = tga_write(seen, 2, 0);
    bad[16] = 16;
    ASSERT_TRUE(write_file("bad.tga", bad));
    for (int use_extension : {1, 0}) {
        glfw2_texture_use_generate_mipmap = use_extension;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glBindTexture(GL_TEXTURE_2D, 4);
        ASSERT_EQ(glfwLoadTexture2D("p.tga", GLFW_BUILD_MIPMAPS_BIT), 1);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8);
        Glfw2Image level0 = seen;
        glfw2_image_to_power_of_two(&level0);
        EXPECT_EQ(read_level(0, GL_RGB, 3), level0.pixels);
        if (!use_extension) {
            EXPECT_EQ(read_level(1, GL_RGB, 3), glfw2_mipmap_chain(level0)[0].pixels);
        }

        EXPECT_EQ(glfwLoadTexture2D("bad.tga", GLFW_BUILD_MIPMAPS_BIT), 0);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8);
    }
}

// A file that is missing, refused, or larger than the context can hold loads nothing.
TEST_F(Upload, RefusalsLeaveTheTextureEmpty)
{
    std::vector<unsigned char> cut = tga_write(test_picture(4, 4, 3), 10, 0);
    cut.resize(cut.size() - 1);
    ASSERT_TRUE(write_file("cut.tga", cut));
    std::vector<const char *> files = {"missing.tga", "cut.tga"};
    // Wider than the context allows, where the context's limit is below the loader's own.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size < GLFW2_TGA_MAX_SIDE) {
        Glfw2Image wide;
        wide.width = max_size + 1;
        wide.height = 1;
        wide.channels = 1;
        wide.pixels.assign(wide.width, 7);
        ASSERT_TRUE(write_file("wide.tga", tga_write(wide, 3, 0)));
        files.push_back("wide.tga");
    }
    for (const char *file : files) {
        glBindTexture(GL_TEXTURE_2D, 6);
        EXPECT_EQ(glfwLoadTexture2D(file, GLFW_BUILD_MIPMAPS_BIT), 0) << file;
        EXPECT_EQ(level_param(0, GL_TEXTURE_WIDTH), 0) << file;
    }
}

}  // namespace
