// The texture stage: every slot in load order into its fixed name, its log line, and the
// parameters and unit state that load_texture sets.
#include <GL/gl.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "gl_context.h"
#include "resources/glyph_lists.h"
#include "resources/textures.h"

namespace {

// One row per slot, in load order, which does not follow the texture names: korvua (10) loads
// after bgd_b (11). SetUp writes a picture for each row but one, load_textures reads them, and the
// first test walks the rows again to build the expected log and to inspect each texture.
// Reordering the rows changes the expected log.
struct Slot {
    const char *file;
    unsigned int texture;
    // A printf format whose one %d takes the load result, 1 or 0. Its text need not match the
    // file: tlife logs tsuccess.
    const char *log_line;
};

const Slot slots[] = {
    {"bgd_g", 2, "- loading tex \tbgd_g %d\n"},
    {"cache", 5, "- loading tex \tcache %d\n"},
    {"particle1", 7, "- loading tex \tparticle1 %d\n"},
    {"bgd_m", 8, "- loading tex \tbgd_m %d\n"},
    {"font", 9, "- loading tex \tfont %d\n"},
    {"bgd_b", 11, "- loading tex \ttbgd_b %d\n"},
    {"korvua", 10, "- loading tex \ttexKorvuA %d\n"},
    {"tlife", 12, "- loading tex \ttsuccess %d\n"},
    {"rays", 13, "- loading tex \trays %d\n"},
    {"korvuB", 14, "- loading tex \tkorvuB %d\n"},
    {"korvuC", 15, "- loading tex \tkorvuC %d\n"},
    {"korvuD", 16, "- loading tex \tkorvuD %d\n"},
    {"start", 17, "- loading tex \tstart %d\n"},
    {"end", 18, "- loading tex \tend %d\n"},
};

// Slots whose file is missing or refused.
bool fails(const Slot &slot)
{
    return std::string(slot.file) == "particle1" || std::string(slot.file) == "korvuC";
}

// Reads from whatever texture is bound to GL_TEXTURE_2D, so the right one must be bound
// beforehand.
GLint texture_param(GLenum name)
{
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

class TextureStage : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // mkdir also fails when the folder exists, so each test must start in a directory without
        // datas.
        ASSERT_EQ(mkdir("datas", 0777), 0);
        for (const Slot &slot : slots) {
            // Each picture's one grey value tells which file a texture name received.
            Glfw2Image picture;
            picture.width = picture.height = 1;
            picture.channels = 1;
            // Names run from 2 to 18, so the greys run from 20 to 180: distinct, and within a
            // byte.
            picture.pixels = {(unsigned char)(slot.texture * 10)};
            std::vector<unsigned char> file = tga_write(picture, 3, 0);
            // Byte 16 of a TGA header is the pixel depth. The decoder refuses 16 bits, so this
            // slot has a file yet gets no picture.
            if (std::string(slot.file) == "korvuC")
                file[16] = 16;
            if (std::string(slot.file) != "particle1") {
                ASSERT_TRUE(write_file(std::string("datas/") + slot.file + ".tga", file));
            }
        }
    }
};

TEST_F(TextureStage, LoadsEverySlotInOrderAndLogsIt)
{
    load_textures();

    std::string expected;
    for (const Slot &slot : slots) {
        char line[64];
        snprintf(line, sizeof line, slot.log_line, fails(slot) ? 0 : 1);
        expected += line;
    }
    std::ifstream log("_vtl_.log", std::ios::binary);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), expected);

    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The last slot loaded, end, is still bound. This has to be read before the loop below binds
    // textures itself.
    EXPECT_EQ(bound, 18);

    for (const Slot &slot : slots) {
        SCOPED_TRACE(slot.file);
        // A name becomes a texture on its first bind, so this check must come before the bind on
        // the next line, which would make it true by itself. It shows that the failed slots were
        // bound too.
        EXPECT_TRUE(glIsTexture(slot.texture));
        glBindTexture(GL_TEXTURE_2D, slot.texture);
        // Kept also by the textures that got no picture.
        EXPECT_EQ(texture_param(GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(texture_param(GL_TEXTURE_WRAP_T), GL_REPEAT);
        EXPECT_EQ(texture_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(texture_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        if (fails(slot)) {
            EXPECT_EQ(width, 0);
            continue;
        }
        ASSERT_EQ(width, 1);
        unsigned char value = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, &value);
        EXPECT_EQ(value, slot.texture * 10);
    }
    // The gaps between the slots' names, and the first name past the last slot.
    for (unsigned int unused : {1u, 3u, 4u, 6u, 19u})
        EXPECT_FALSE(glIsTexture(unused)) << unused;

    // The unit's state: modulate, sphere-map generation chosen but not switched on.
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
    for (GLenum coord : {GL_S, GL_T}) {
        glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &mode);
        EXPECT_EQ(mode, GL_SPHERE_MAP);
    }
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
}

TEST_F(TextureStage, TheGlyphStageLeavesNoTextureBound)
{
    load_textures();
    build_glyph_lists(0);
    // load_textures leaves 18 bound, as the first test checks, so a 0 has to come from the glyph
    // stage; the -1 keeps a query that wrote nothing from passing.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

// A full chain for mipmaps 1; level 0 only, with a filter that needs no other level, else.
TEST_F(TextureStage, LoadTextureLevels)
{
    // 5x3 grows to 8x4, whose levels are 8, 4, 2 and 1 wide. Level 3 is therefore the last: width
    // 1 with a full chain, 0 where it was not made.
    ASSERT_TRUE(write_file("big.tga", tga_write(test_picture(5, 3, 3), 2, 0)));
    const struct { int mipmaps; GLint filter; GLint last_width; } cases[] = {
        {1, GL_LINEAR_MIPMAP_LINEAR, 1},
        {0, GL_LINEAR, 0},
        {2, GL_LINEAR, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mipmaps);
        // Names 21, 20 and 22, one per case, so no case sees levels left by another.
        EXPECT_EQ(load_texture("big.tga", 20 + c.mipmaps, c.mipmaps), 1);
        EXPECT_EQ(texture_param(GL_TEXTURE_MIN_FILTER), c.filter);
        GLint width = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, c.last_width);
    }
    EXPECT_EQ(load_texture("datas/particle1.tga", 30, 1), 0);
}

}  // namespace
