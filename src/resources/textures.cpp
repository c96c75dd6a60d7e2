// The texture stage: the fourteen pictures into their fixed texture names.
#include "textures.h"

#include <GL/gl.h>

#include <cstdio>
#include <iterator>

#include "driver/log.h"
#include "glfw2.h"

struct TextureSlot {
    unsigned int texture;
    const char *file;
    const char *label;  // as the log names it, which is not always the file's stem
};

// In load order, which is not the order of the names.
static const TextureSlot texture_slots[] = {
    {bgd_g, "datas/bgd_g.tga", "bgd_g"},
    {cache, "datas/cache.tga", "cache"},
    {particle1, "datas/particle1.tga", "particle1"},
    {bgd_m, "datas/bgd_m.tga", "bgd_m"},
    {font, "datas/font.tga", "font"},
    {bgd_b, "datas/bgd_b.tga", "tbgd_b"},
    {korvua, "datas/korvua.tga", "texKorvuA"},
    {tlife, "datas/tlife.tga", "tsuccess"},
    {rays, "datas/rays.tga", "rays"},
    {korvuB, "datas/korvuB.tga", "korvuB"},
    {korvuC, "datas/korvuC.tga", "korvuC"},
    {korvuD, "datas/korvuD.tga", "korvuD"},
    {start, "datas/start.tga", "start"},
    {end, "datas/end.tga", "end"},
};

int load_texture(const char *path, unsigned int texture, int mipmaps)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Without mipmaps a mipmapping filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmaps == 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);

    // State of the texture unit, not of the texture; sphere mapping is only chosen here, the
    // parts that use it switch it on.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);

    return glfwLoadTexture2D(path, mipmaps == 1 ? GLFW_BUILD_MIPMAPS_BIT : 0);
}

void load_textures(void)
{
    // The pictures are read and decoded on helper threads while the loads below upload them,
    // one after the other.
    const char *files[std::size(texture_slots)];
    for (std::size_t i = 0; i < std::size(texture_slots); i++)
        files[i] = texture_slots[i].file;
    glfw2_preload_textures(files, int(std::size(texture_slots)), GLFW_BUILD_MIPMAPS_BIT);
    for (const TextureSlot &slot : texture_slots) {
        const int loaded = load_texture(slot.file, slot.texture, 1);
        char line[64];
        snprintf(line, sizeof line, "- loading tex \t%s %d\n", slot.label, loaded);
        log_message(line);
    }
}
