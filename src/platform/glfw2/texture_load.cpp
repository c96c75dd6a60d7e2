// glfwLoadTexture2D: our own TGA loader, shared by every backend.
// Stands on: the pure steps of tga_image.cpp and OpenGL 1.x (with GL_SGIS_generate_mipmap when
// the context offers it) for the upload into the bound GL_TEXTURE_2D.
// A picture with denser copies beside it (picture_density.cpp) is loaded from the copy that the
// window's density asks for, when one was painted from that very picture. At a density above 1
// the loader builds every picture's levels itself, on the helpers below, whatever the context
// offers: a software renderer's mipmap generation compiles a program of its own for each pixel
// format first, which would cost more than building the levels.
// glfw2_preload_textures reads, decodes and readies the pictures to come on helper threads (one
// per core the process may use, less one, at most seven, each a few pictures ahead of the
// loads), so that each load only waits for its own picture and uploads it.
// Leaves out: GLFW 2's other flags (only GLFW_BUILD_MIPMAPS_BIT and GLFW_ALPHA_MAP_BIT count)
// and any format but TGA.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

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

// A picture made ready for its texture, apart from OpenGL: level 0 at powers of two and, when
// the loader builds them, every level below it.
struct Glfw2TexturePicture {
    bool decoded = false;
    bool denser = false;      // from a denser copy
    bool own_levels = false;  // `levels` holds every level below level 0
    Glfw2Image level0;
    std::vector<Glfw2Image> levels;
};

// Everything of a load that needs no OpenGL. A denser copy is taken where `density` asks for
// one, one was painted from this very file, and its sides stay within `largest`; the file
// itself otherwise, or when the copy cannot be decoded.
static void glfw2_texture_prepare(const char *name, int flags, int density, int largest,
                                  Glfw2TexturePicture *picture)
{
    try {
        std::vector<unsigned char> bytes, denser;
        if (!glfw2_tga_read_file(name, &bytes, nullptr))
            return;
        if (density > 1 && glfw2_picture_denser(name, bytes, density, &denser) &&
            glfw2_tga_decode(denser.data(), denser.size(), &picture->level0, nullptr)) {
            picture->denser = glfw2_power_of_two(picture->level0.width) <= largest &&
                              glfw2_power_of_two(picture->level0.height) <= largest;
        }
        if (!picture->denser && !glfw2_tga_decode(bytes.data(), bytes.size(), &picture->level0,
                                                  nullptr))
            return;
        glfw2_image_to_power_of_two(&picture->level0);
        if (density > 1 && (flags & GLFW_BUILD_MIPMAPS_BIT)) {
            picture->levels = glfw2_mipmap_chain(picture->level0);
            picture->own_levels = true;
        }
        picture->decoded = true;
    } catch (const std::bad_alloc &) {
        *picture = Glfw2TexturePicture();
    }
}

static void glfw2_texture_upload(const Glfw2TexturePicture &picture, GLenum format, int flags)
{
    auto upload = [format](int level, const Glfw2Image &image) {
        glTexImage2D(GL_TEXTURE_2D, level, format, image.width, image.height, 0, format,
                     GL_UNSIGNED_BYTE, image.pixels.data());
    };
    const Glfw2Image &level0 = picture.level0;
    if (!(flags & GLFW_BUILD_MIPMAPS_BIT)) {
        upload(0, level0);
        return;
    }
    if (picture.own_levels) {
        upload(0, level0);
        for (std::size_t level = 0; level < picture.levels.size(); level++)
            upload(int(level) + 1, picture.levels[level]);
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

// The pictures asked for by glfw2_preload_textures, readied by the helpers in order and handed
// to the loads in the same order; `lock` guards all but the helpers' own pictures in the making.
static struct {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<Glfw2TexturePicture> pictures;
    std::vector<bool> ready;
    int flags = 0;
    int density = 1;
    int largest = 0;
    std::size_t started = 0;  // pictures a helper has begun
    std::size_t taken = 0;    // pictures a load has had
    std::size_t ahead = 0;    // how far beyond the loads the helpers may go
    bool stopping = false;
    std::vector<std::thread> helpers;
} glfw2_preload;

static void glfw2_preload_help(void)
{
    auto &preload = glfw2_preload;
    std::unique_lock<std::mutex> hold(preload.lock);
    for (;;) {
        preload.changed.wait(hold, [&] {
            return preload.stopping || preload.started == preload.names.size() ||
                   preload.started < preload.taken + preload.ahead;
        });
        if (preload.stopping || preload.started == preload.names.size())
            return;
        const std::size_t i = preload.started++;
        hold.unlock();
        Glfw2TexturePicture picture;
        glfw2_texture_prepare(preload.names[i].c_str(), preload.flags, preload.density,
                              preload.largest, &picture);
        hold.lock();
        preload.pictures[i] = std::move(picture);
        preload.ready[i] = true;
        preload.changed.notify_all();
    }
}

// Stops the helpers, lets them finish the picture in hand, and forgets what is left.
static void glfw2_preload_stop(void)
{
    auto &preload = glfw2_preload;
    {
        std::lock_guard<std::mutex> hold(preload.lock);
        preload.stopping = true;
    }
    preload.changed.notify_all();
    for (std::thread &helper : preload.helpers)
        helper.join();
    preload.helpers.clear();
    preload.names.clear();
    preload.pictures.clear();
    preload.ready.clear();
    preload.started = preload.taken = 0;
    preload.stopping = false;
}

// Helpers still at work when the program ends are stopped before it does.
static struct Glfw2PreloadEnd {
    ~Glfw2PreloadEnd() { glfw2_preload_stop(); }
} glfw2_preload_end;

void glfw2_preload_textures(const char *const *names, int count, int flags)
{
    glfw2_preload_stop();
    if (!glfw2.initialized || !glfw2.opened || !names || count <= 0)
        return;
    auto &preload = glfw2_preload;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    for (int i = 0; i < count; i++)
        preload.names.push_back(names[i] ? names[i] : "");
    preload.pictures.resize(preload.names.size());
    preload.ready.assign(preload.names.size(), false);
    preload.flags = flags;
    preload.density = glfw2.picture_density;
    preload.largest = largest;
    const int helpers = std::clamp(glfw2_cores() - 1, 1, 7);
    preload.ahead = std::size_t(helpers);
    for (int i = 0; i < helpers; i++)
        preload.helpers.emplace_back(glfw2_preload_help);
}

// The next preloaded picture, when it is the one asked for: waited for, and taken.
static bool glfw2_preload_take(const char *name, int flags, Glfw2TexturePicture *picture)
{
    auto &preload = glfw2_preload;
    std::unique_lock<std::mutex> hold(preload.lock);
    if (preload.taken >= preload.names.size())
        return false;
    // Another name, other flags, or a window opened since with another density.
    if (preload.names[preload.taken] != name || preload.flags != flags ||
        preload.density != glfw2.picture_density) {
        hold.unlock();
        glfw2_preload_stop();
        return false;
    }
    const std::size_t i = preload.taken;
    preload.changed.wait(hold, [&] { return bool(preload.ready[i]); });
    *picture = std::move(preload.pictures[i]);
    preload.taken++;
    const bool last = preload.taken == preload.names.size();
    hold.unlock();
    preload.changed.notify_all();
    if (last)
        glfw2_preload_stop();
    return true;
}

static GLenum glfw2_texture_format(const Glfw2Image &image, int flags)
{
    return image.channels == 4   ? GL_RGBA
           : image.channels == 3 ? GL_RGB
           : (flags & GLFW_ALPHA_MAP_BIT) ? GL_ALPHA
                                          : GL_LUMINANCE;
}

int glfwLoadTexture2D(const char *name, int flags)
{
    if (!glfw2.initialized || !glfw2.opened || !name)
        return 0;
    try {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        Glfw2TexturePicture picture;
        if (!glfw2_preload_take(name, flags, &picture))
            glfw2_texture_prepare(name, flags, glfw2.picture_density, largest, &picture);
        // A denser copy that the context cannot hold after all: the picture itself.
        if (picture.decoded && picture.denser &&
            !glfw2_texture_fits(glfw2_texture_format(picture.level0, flags),
                                picture.level0.width, picture.level0.height)) {
            picture = Glfw2TexturePicture();
            glfw2_texture_prepare(name, flags, 1, largest, &picture);
        }
        const GLenum format = glfw2_texture_format(picture.level0, flags);
        if (!picture.decoded ||
            !glfw2_texture_fits(format, picture.level0.width, picture.level0.height))
            return 0;
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glfw2_texture_upload(picture, format, flags);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
