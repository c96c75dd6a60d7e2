// glfwLoadTexture2D: our own TGA loader, shared by every backend.
// Stands on: the pure steps of tga_image.cpp and OpenGL 1.x (with GL_SGIS_generate_mipmap when
// the context offers it) for the upload into the bound GL_TEXTURE_2D.
// Leaves out: GLFW 2's other flags (only GLFW_BUILD_MIPMAPS_BIT and GLFW_ALPHA_MAP_BIT count)
// and any format but TGA.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <new>

#include "glfw2.h"
#include "glfw2_internal.h"
#include "texture_load.h"
#include "tga_image.h"

int glfw2_texture_use_generate_mipmap = 1;

static bool glfw2_has_extension(const char *name)
{
    const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const std::size_t length = strlen(name);
    for (const char *p = list; (p = strstr(p, name)) != nullptr; p += length) {
        // Whole names only: GL_foo must not match GL_foo_bar.
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}

// Asks the proxy target whether the context can hold a texture of this size and format.
static bool glfw2_texture_fits(GLenum format, int width, int height)
{
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE,
                 nullptr);
    GLint got = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &got);
    return got == width;
}

static void glfw2_texture_upload(const Glfw2Image &level0, GLenum format, int flags)
{
    auto upload = [format](int level, const Glfw2Image &image) {
        glTexImage2D(GL_TEXTURE_2D, level, format, image.width, image.height, 0, format,
                     GL_UNSIGNED_BYTE, image.pixels.data());
    };
    if (!(flags & GLFW_BUILD_MIPMAPS_BIT)) {
        upload(0, level0);
        return;
    }
    if (glfw2_texture_use_generate_mipmap && glfw2_has_extension("GL_SGIS_generate_mipmap")) {
        GLint former = GL_FALSE;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &former);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        upload(0, level0);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, former);
        return;
    }
    upload(0, level0);
    // One level at a time, so that only two of them are held at once.
    Glfw2Image levels[2];
    const Glfw2Image *above = &level0;
    for (int level = 1; above->width > 1 || above->height > 1; level++) {
        Glfw2Image &next = levels[level & 1];
        glfw2_image_halve(*above, &next);
        upload(level, next);
        above = &next;
    }
}

int glfwLoadTexture2D(const char *name, int flags)
{
    if (!glfw2.initialized || !glfw2.opened || !name)
        return 0;

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    int loaded = 0;
    try {
        Glfw2Image image;
        if (glfw2_tga_load_file(name, &image, nullptr)) {
            const GLenum format = image.channels == 4   ? GL_RGBA
                                  : image.channels == 3 ? GL_RGB
                                  : (flags & GLFW_ALPHA_MAP_BIT) ? GL_ALPHA
                                                                 : GL_LUMINANCE;
            const int width = glfw2_power_of_two(image.width);
            const int height = glfw2_power_of_two(image.height);
            if (glfw2_texture_fits(format, width, height)) {
                glfw2_image_to_power_of_two(&image);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glfw2_texture_upload(image, format, flags);
                loaded = 1;
            }
        }
    } catch (const std::bad_alloc &) {
        loaded = 0;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return loaded;
}
