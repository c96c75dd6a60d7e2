// Present path "cpu", for renderers that draw in software (Mesa's llvmpipe and softpipe): there a
// scaled glBlitFramebuffer draws every pixel of the screen through the renderer's texture
// sampling, which costs more than the show's own frame. Here the picture is read back, scaled
// with pixman's bilinear filter, put into a texture of the framebuffer's own size whose margins
// stay black, and copied from there into the framebuffer at the same size, which such a renderer
// does as a plain memory copy.
// The scaling runs in bands of rows on helper threads (one per core the process may use, less
// one, at most seven), made with the first frame and kept until the path closes. The context's
// thread takes each band as soon as it is scaled, uploads it and copies its rows into the
// framebuffer while the helpers scale the bands after it, so that a frame costs about the
// read-back and the copies rather than the scaling too; while the band it needs is not ready,
// it scales one itself. On one core the bands take turns.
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
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "glfw2_internal.h"

// The bands of one frame, shared by the context's thread and the helpers under `lock`. On the
// heap, freed only when the path closes, so that helpers still waiting when a process ends
// without closing it wait on live objects.
struct Glfw2PresentCpuBands {
    std::mutex lock;
    std::condition_variable start;  // a new frame's bands, or the helpers' end
    std::condition_variable done;   // a band scaled
    unsigned frame;                 // counts the frames handed out
    int count;                      // bands this frame
    int next;                       // the first band no helper has taken
    std::vector<char> scaled;       // per band: scaled
    bool quit;
    std::vector<std::thread> helpers;
};

static struct {
    GLuint framebuffer;  // the texture below as a framebuffer; 0 before the first frame
    int width, height;   // the texture's size: the destination's
    Glfw2Rect fit;       // where the picture lies in it; the rest is black
    std::vector<uint32_t> source;  // the target read back, rows bottom-up
    std::vector<uint32_t> scaled;  // the fitted picture, in the texture's row order
    Glfw2PresentCpuBands *bands;   // null until the first frame with helpers
} glfw2_present_cpu_state;

// Far above the show's fixed names, beside the target's own (0x10000).
static const GLuint glfw2_present_cpu_texture = 0x10001;

// Rows a band has at least, so that each upload and copy stays worth its call.
enum { GLFW2_PRESENT_CPU_BAND_ROWS = 32, GLFW2_PRESENT_CPU_MOST_HELPERS = 7 };

static bool glfw2_present_cpu_suits(const char *renderer)
{
    return strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe");
}

// The texture at the destination's size, black, as the framebuffer the copies read; rows in
// the target's order, so that the copies keep them as they are.
static bool glfw2_present_cpu_resize(int width, int height)
{
    auto &state = glfw2_present_cpu_state;
    if (!glfw2_gl.framebuffer_objects)
        return false;
    std::vector<uint32_t> black(std::size_t(width) * height, 0xff000000u);
    glBindTexture(GL_TEXTURE_2D, glfw2_present_cpu_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 black.data());
    if (!state.framebuffer)
        glfw2_gl.gen_framebuffers(1, &state.framebuffer);
    glfw2_gl.bind_framebuffer(GL_READ_FRAMEBUFFER, state.framebuffer);
    glfw2_gl.framebuffer_texture_2d(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              glfw2_present_cpu_texture, 0);
    if (glfw2_target.flipped && glfw2_gl.framebuffer_parameteri)
        glfw2_gl.framebuffer_parameteri(GL_READ_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    glfw2_gl.bind_framebuffer(GL_READ_FRAMEBUFFER, glfw2_target.framebuffer);
    state.width = width;
    state.height = height;
    state.fit = {};
    return true;
}

// The first row of band `band` of `count` over the fitted picture's rows.
static int glfw2_present_cpu_band_row(int band, int count)
{
    return int((long long)glfw2_present_cpu_state.fit.height * band / count);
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

// A helper: each frame, the bands no one has taken yet, one at a time.
static void glfw2_present_cpu_helper(Glfw2PresentCpuBands *bands)
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> hold(bands->lock);
    for (;;) {
        bands->start.wait(hold, [&] { return bands->quit || bands->frame != seen; });
        if (bands->quit)
            return;
        seen = bands->frame;
        while (bands->next < bands->count) {
            int band = bands->next++, count = bands->count;
            hold.unlock();
            glfw2_present_cpu_scale_band(glfw2_present_cpu_band_row(band, count),
                                         glfw2_present_cpu_band_row(band + 1, count));
            hold.lock();
            bands->scaled[std::size_t(band)] = 1;
            bands->done.notify_all();
        }
    }
}

// Helpers for this many cores, made on first use; null when there is one core alone.
static Glfw2PresentCpuBands *glfw2_present_cpu_helpers(void)
{
    auto &state = glfw2_present_cpu_state;
    if (!state.bands) {
        int helpers = std::min(glfw2_cores() - 1, int(GLFW2_PRESENT_CPU_MOST_HELPERS));
        if (helpers < 1)
            return nullptr;
        state.bands = new Glfw2PresentCpuBands();
        for (int i = 0; i < helpers; i++)
            state.bands->helpers.emplace_back(glfw2_present_cpu_helper, state.bands);
    }
    return state.bands;
}

// The picture's first row in the texture's rows, which run top-down when flipped.
static int glfw2_present_cpu_first_row(Glfw2Rect fit)
{
    return glfw2_target.flipped ? glfw2_present_cpu_state.height - fit.y - fit.height : fit.y;
}

// Texture rows [first, last) into the bound destination, whole rows, margins and all: the same
// rows of the framebuffer, or height - last up to height - first where the rows run top-down.
static void glfw2_present_cpu_copy_rows(int first, int last)
{
    auto &state = glfw2_present_cpu_state;
    if (last <= first)
        return;
    int bottom = glfw2_target.flipped ? state.height - last : first;
    glfw2_gl.blit_framebuffer(0, bottom, state.width, bottom + last - first, 0, bottom,
                                  state.width, bottom + last - first, GL_COLOR_BUFFER_BIT,
                                  GL_NEAREST);
}

// Rows [first, last) of the scaled picture into the texture, and the texture's rows they fill
// into the destination.
static void glfw2_present_cpu_show_rows(int first, int last)
{
    auto &state = glfw2_present_cpu_state;
    const Glfw2Rect &fit = state.fit;
    int row = glfw2_present_cpu_first_row(fit);
    glTexSubImage2D(GL_TEXTURE_2D, 0, fit.x, row + first, fit.width, last - first, GL_BGRA,
                    GL_UNSIGNED_BYTE, state.scaled.data() + std::size_t(first) * fit.width);
    glfw2_present_cpu_copy_rows(row + first, row + last);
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
    glBindTexture(GL_TEXTURE_2D, glfw2_present_cpu_texture);
    if (fit.x != state.fit.x || fit.y != state.fit.y || fit.width != state.fit.width ||
        fit.height != state.fit.height) {
        if (state.fit.width > 0) {  // the old place blackened: margins may grow
            std::vector<uint32_t> black(std::size_t(state.fit.width) * state.fit.height,
                                        0xff000000u);
            glTexSubImage2D(GL_TEXTURE_2D, 0, state.fit.x, glfw2_present_cpu_first_row(state.fit),
                            state.fit.width, state.fit.height, GL_BGRA, GL_UNSIGNED_BYTE,
                            black.data());
        }
        state.fit = fit;
        state.scaled.resize(std::size_t(fit.width) * fit.height);
    }
    state.source.resize(std::size_t(glfw2_target.width) * glfw2_target.height);
    glReadPixels(0, 0, glfw2_target.width, glfw2_target.height, GL_BGRA, GL_UNSIGNED_BYTE,
                 state.source.data());
    glfw2_gl.bind_framebuffer(GL_READ_FRAMEBUFFER, state.framebuffer);

    // The margins above and below the picture, then the picture's rows, band by band.
    int row = glfw2_present_cpu_first_row(fit);
    glfw2_present_cpu_copy_rows(0, row);
    glfw2_present_cpu_copy_rows(row + fit.height, height);
    Glfw2PresentCpuBands *bands = glfw2_present_cpu_helpers();
    int count = std::max(fit.height / GLFW2_PRESENT_CPU_BAND_ROWS, 1);
    if (!bands) {
        for (int band = 0; band < count; band++) {
            int first = glfw2_present_cpu_band_row(band, count);
            int last = glfw2_present_cpu_band_row(band + 1, count);
            glfw2_present_cpu_scale_band(first, last);
            glfw2_present_cpu_show_rows(first, last);
        }
    } else {
        std::unique_lock<std::mutex> hold(bands->lock);
        bands->frame++;
        bands->count = count;
        bands->next = 0;
        bands->scaled.assign(std::size_t(count), 0);
        bands->start.notify_all();
        for (int band = 0; band < count; band++) {
            // Waiting for a band that a helper has, this thread scales one no one has taken:
            // on a busy machine a helper may not run for a while.
            while (!bands->scaled[std::size_t(band)] && bands->next < count) {
                int other = bands->next++;
                hold.unlock();
                glfw2_present_cpu_scale_band(glfw2_present_cpu_band_row(other, count),
                                             glfw2_present_cpu_band_row(other + 1, count));
                hold.lock();
                bands->scaled[std::size_t(other)] = 1;
            }
            bands->done.wait(hold, [&] { return bands->scaled[std::size_t(band)] != 0; });
            hold.unlock();
            glfw2_present_cpu_show_rows(glfw2_present_cpu_band_row(band, count),
                                        glfw2_present_cpu_band_row(band + 1, count));
            hold.lock();
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
}

static void glfw2_present_cpu_close(void)
{
    auto &state = glfw2_present_cpu_state;
    if (Glfw2PresentCpuBands *bands = state.bands) {
        {
            std::lock_guard<std::mutex> hold(bands->lock);
            bands->quit = true;
        }
        bands->start.notify_all();
        for (std::thread &helper : bands->helpers)
            helper.join();
        delete bands;
    }
    state.bands = nullptr;
    state.framebuffer = 0;
    state.width = state.height = 0;
    state.fit = {};
    state.source = {};
    state.scaled = {};
}

const Glfw2PresentPath glfw2_present_cpu = {"cpu", glfw2_present_cpu_suits,
                                            glfw2_present_cpu_frame, glfw2_present_cpu_close};
