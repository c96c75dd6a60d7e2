// Present path "cpu", for renderers that draw in software (Mesa's llvmpipe and softpipe): there a
// scaled glBlitFramebuffer draws every pixel of the screen through the renderer's texture
// sampling, which costs more than the show's own frame. Here the picture is read back, scaled
// with pixman's bilinear filter (in bands of rows, one per core, at most four), put into a
// texture of the framebuffer's own size whose margins stay black, and that texture is copied
// into the framebuffer at the same size, which such a renderer does as a plain memory copy.
// Same rectangle, margins and kind of filtering as the gl path; the filters' rounding differs.
// Stands on: pixman; the target's framebuffer calls; GL_MESA_framebuffer_flip_y where the
// target has it (its rows top-down, as the window's are). Leaves out: any other filter.
#include <GL/gl.h>
#include <GL/glext.h>
// Older glext.h headers (mingw-w64's among them) stop before MESA_framebuffer_flip_y.
#ifndef GL_FRAMEBUFFER_FLIP_Y_MESA
#define GL_FRAMEBUFFER_FLIP_Y_MESA 0x8BBB
#endif
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "glfw2_internal.h"

static struct {
    GLuint framebuffer;  // the texture below as a framebuffer; 0 before the first frame
    int width, height;   // the texture's size: the destination's
    Glfw2Rect fit;       // where the picture lies in it; the rest is black
    std::vector<uint32_t> source;  // the target read back, rows bottom-up
    std::vector<uint32_t> scaled;  // the fitted picture, in the texture's row order
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture;
    PFNGLFRAMEBUFFERPARAMETERIPROC framebuffer_parameter;
} glfw2_present_cpu_state;

// Far above the show's fixed names, beside the target's own (0x10000).
static const GLuint glfw2_present_cpu_texture = 0x10001;

static bool glfw2_present_cpu_suits(const char *renderer)
{
    return strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe");
}

// The texture at the destination's size, black, as the framebuffer the copy reads; rows in the
// target's order, so that the copy keeps them as they are.
static bool glfw2_present_cpu_resize(int width, int height)
{
    auto &state = glfw2_present_cpu_state;
    if (!state.gen_framebuffers) {
        state.gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(
            glfw2_target.load("glGenFramebuffers"));
        state.framebuffer_texture = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(
            glfw2_target.load("glFramebufferTexture2D"));
        state.framebuffer_parameter = reinterpret_cast<PFNGLFRAMEBUFFERPARAMETERIPROC>(
            glfw2_target.load("glFramebufferParameteri"));
        if (!state.gen_framebuffers || !state.framebuffer_texture)
            return false;
    }
    std::vector<uint32_t> black(std::size_t(width) * height, 0xff000000u);
    glBindTexture(GL_TEXTURE_2D, glfw2_present_cpu_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 black.data());
    if (!state.framebuffer)
        state.gen_framebuffers(1, &state.framebuffer);
    glfw2_target.bind_framebuffer(GL_READ_FRAMEBUFFER, state.framebuffer);
    state.framebuffer_texture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              glfw2_present_cpu_texture, 0);
    if (glfw2_target.flipped && state.framebuffer_parameter)
        state.framebuffer_parameter(GL_READ_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    glfw2_target.bind_framebuffer(GL_READ_FRAMEBUFFER, glfw2_target.framebuffer);
    state.width = width;
    state.height = height;
    state.fit = {};
    return true;
}

// Rows [first, last) of the fitted picture. Each band has images of its own over the shared
// pixels, so that bands on several threads share no pixman state.
static void glfw2_present_cpu_scale_band(int first, int last)
{
    auto &state = glfw2_present_cpu_state;
    const Glfw2Rect &fit = state.fit;
    int width = glfw2_target.width, height = glfw2_target.height;
    pixman_image_t *source = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                      state.source.data(), width * 4);
    pixman_image_t *scaled = pixman_image_create_bits(PIXMAN_a8r8g8b8, fit.width, fit.height,
                                                      state.scaled.data(), fit.width * 4);
    // From a pixel centre of the fitted picture to the target's pixels, as a linear blit maps
    // them; top-down rows are taken from the bottom-up source upside down.
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    double scale_x = double(width) / fit.width, scale_y = double(height) / fit.height;
    transform.matrix[0][0] = pixman_double_to_fixed(scale_x);
    if (glfw2_target.flipped) {
        transform.matrix[1][1] = pixman_double_to_fixed(-scale_y);
        transform.matrix[1][2] = pixman_int_to_fixed(height);
    } else {
        transform.matrix[1][1] = pixman_double_to_fixed(scale_y);
    }
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, scaled, 0, first, 0, 0, 0, first,
                             fit.width, last - first);
    pixman_image_unref(scaled);
    pixman_image_unref(source);
}

static void glfw2_present_cpu_frame(unsigned int destination, int width, int height,
                                    Glfw2Rect fit)
{
    auto &state = glfw2_present_cpu_state;
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    if ((width != state.width || height != state.height) &&
        !glfw2_present_cpu_resize(width, height)) {
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glfw2_present_gl.present(destination, width, height, fit);
        return;
    }

    // The picture's place in the texture's rows, which run top-down when flipped.
    int row = glfw2_target.flipped ? height - fit.y - fit.height : fit.y;
    if (fit.x != state.fit.x || fit.y != state.fit.y || fit.width != state.fit.width ||
        fit.height != state.fit.height) {
        if (state.fit.width > 0) {  // the old place blackened: margins may grow
            int old_row = glfw2_target.flipped ? height - state.fit.y - state.fit.height
                                               : state.fit.y;
            std::vector<uint32_t> black(std::size_t(state.fit.width) * state.fit.height,
                                        0xff000000u);
            glBindTexture(GL_TEXTURE_2D, glfw2_present_cpu_texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, state.fit.x, old_row, state.fit.width,
                            state.fit.height, GL_BGRA, GL_UNSIGNED_BYTE, black.data());
        }
        state.fit = fit;
        state.scaled.resize(std::size_t(fit.width) * fit.height);
    }
    state.source.resize(std::size_t(glfw2_target.width) * glfw2_target.height);
    glReadPixels(0, 0, glfw2_target.width, glfw2_target.height, GL_BGRA, GL_UNSIGNED_BYTE,
                 state.source.data());

    int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    bands = std::min(bands, fit.height);
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; band++)
        helpers.emplace_back(glfw2_present_cpu_scale_band, fit.height * band / bands,
                             fit.height * (band + 1) / bands);
    glfw2_present_cpu_scale_band(0, fit.height / bands);
    for (std::thread &helper : helpers)
        helper.join();

    glBindTexture(GL_TEXTURE_2D, glfw2_present_cpu_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, fit.x, row, fit.width, fit.height, GL_BGRA,
                    GL_UNSIGNED_BYTE, state.scaled.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glfw2_target.bind_framebuffer(GL_READ_FRAMEBUFFER, state.framebuffer);
    glfw2_target.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                                  GL_NEAREST);
}

static void glfw2_present_cpu_close(void)
{
    auto &state = glfw2_present_cpu_state;
    state.framebuffer = 0;
    state.width = state.height = 0;
    state.fit = {};
    state.source = {};
    state.scaled = {};
    state.gen_framebuffers = nullptr;
}

const Glfw2PresentPath glfw2_present_cpu = {"cpu", glfw2_present_cpu_suits,
                                            glfw2_present_cpu_frame, glfw2_present_cpu_close};
