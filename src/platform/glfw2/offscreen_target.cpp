// The offscreen target that every GLFW 2 backend gives the show: a framebuffer object of RGBA8
// colour with 24-bit depth and 8-bit stencil, bound as the show's framebuffer for the whole run,
// so that every call the show makes draws into the same kind of buffer whatever stands below.
// Stands on: OpenGL 3.0 framebuffer objects and glBlitFramebuffer (or ARB_framebuffer_object),
// reached through the one table of later calls (gl_calls.cpp). The target may hold more pixels
// than the show's design space, fitted inside it, and several samples a pixel, resolved into a
// single-sample framebuffer before it is read back or shown. Leaves out: other formats.
// Showing a scaled picture is one of the present paths (present_*.cpp), chosen when it opens.
// The headless backend reads the picture back, so its target keeps rows bottom-up as glReadPixels
// gives them; the window backend copies it into the window's own framebuffer at each swap, fitted
// to whatever size that has, so its target is laid out as a window's framebuffer where the
// driver allows (rows top-down, colour in the window's order): on Mesa's software renderer a
// copy at the same size is then a plain memory copy rather than a drawing of its own.
#include <GL/gl.h>
#include <GL/glext.h>
// Older glext.h headers (mingw-w64's among them) stop before MESA_framebuffer_flip_y.
#ifndef GL_FRAMEBUFFER_FLIP_Y_MESA
#define GL_FRAMEBUFFER_FLIP_Y_MESA 0x8BBB
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "glfw2_internal.h"

Glfw2Target glfw2_target;
static const Glfw2PresentPath *glfw2_target_path;

// The show binds fixed texture names without asking GL for them (1 among them, a name it never
// loads), so the texture of a shown target takes a name far above any of them.
static const GLuint glfw2_target_texture = 0x10000;

// The colour of a shown target: a texture, asked for without a size but with a BGRA upload, so
// that the driver may store it as it stores a window's pixels; RGBA8 whatever it chooses.
static void glfw2_target_shown_colour(int width, int height)
{
    GLint bound = 0;  // the show's, when the target follows a resize during the show
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, glfw2_target_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    for (GLenum channel : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE,
                           GL_TEXTURE_ALPHA_SIZE}) {
        GLint bits = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, channel, &bits);
        if (bits != 8) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            break;
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

int glfw2_target_open(int width, int height, Glfw2TargetLayout layout, Glfw2ProcLoader load,
                      const char *backend)
{
    return glfw2_target_open_sized({width, height, width, height, 1}, layout, load, backend);
}

static int glfw2_target_refused;  // the largest side the last refused open allowed

int glfw2_target_largest(void) { return glfw2_target_refused; }

// Samples asked for beyond the renderer's offer are lowered, and said once per process.
static int glfw2_target_samples(int asked, const char *backend)
{
    GLint most = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    if (most < 1)
        most = 1;
    if (asked <= most)
        return asked < 1 ? 1 : asked;
    static bool said;
    if (!said)
        glfw2_report(backend, "%d samples a pixel asked for; the renderer offers at most %d, "
                              "which are used", asked, int(most));
    said = true;
    return most;
}

// The largest side of a target: its renderbuffers, its viewport and, when shown, its texture.
static int glfw2_target_limit(Glfw2TargetLayout layout)
{
    GLint renderbuffer = 0, viewport[2] = {0, 0}, texture = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    int limit = std::min({renderbuffer, viewport[0], viewport[1]});
    if (layout == GLFW2_TARGET_SHOWN)
        limit = std::min(limit, int(texture));
    return limit;
}

int glfw2_target_open_sized(Glfw2TargetSize size, Glfw2TargetLayout layout, Glfw2ProcLoader load,
                            const char *backend)
{
    // Filled by the backend as its context was made; a caller that made a context of its own
    // (the tests) has it filled here.
    if (!glfw2_gl.framebuffer_objects && !glfw2_gl_load(load)) {
        glfw2_report(backend, "the renderer has no framebuffer objects");
        return 0;
    }
    const Glfw2GlCalls &gl = glfw2_gl;
    int width = size.width, height = size.height;
    int limit = glfw2_target_limit(layout);
    if (width <= 0 || height <= 0 || width > limit || height > limit) {
        glfw2_report(backend, "a %dx%d picture is beyond the renderer's limits (%d pixels a side "
                              "at most)", width, height, limit);
        glfw2_target_refused = limit;
        return 0;
    }
    glfw2_target_refused = 0;
    int samples = gl.renderbuffer_storage_multisample ? glfw2_target_samples(size.samples, backend)
                                                   : 1;

    // The picture's colour (read-back layout only), its depth and stencil, and with samples the
    // multisampled colour and depth that the show draws into.
    GLuint renderbuffers[3] = {0, 0, 0};
    gl.gen_renderbuffers(samples > 1 ? 3 : 2, renderbuffers);
    if (layout == GLFW2_TARGET_READ_BACK) {
        gl.bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    } else {
        glfw2_target_shown_colour(width, height);
    }
    gl.bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    if (samples > 1)
        gl.renderbuffer_storage_multisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8,
                                            width, height);
    else
        gl.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    if (samples > 1) {
        gl.bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[2]);
        gl.renderbuffer_storage_multisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    }
    gl.bind_renderbuffer(GL_RENDERBUFFER, 0);

    GLuint framebuffers[2] = {0, 0};
    gl.gen_framebuffers(samples > 1 ? 2 : 1, framebuffers);
    GLuint framebuffer = framebuffers[0];
    GLuint drawn = samples > 1 ? framebuffers[1] : framebuffer;
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    if (layout == GLFW2_TARGET_READ_BACK)
        gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    renderbuffers[0]);
    else
        gl.framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                  glfw2_target_texture, 0);
    if (samples == 1)
        gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    renderbuffers[1]);
    bool flipped = false;
    // Rows top-down, as in a window's framebuffer. Where the colour formats match too, the
    // window then takes the picture at its own size as a plain copy.
    if (layout == GLFW2_TARGET_SHOWN && gl.framebuffer_parameteri) {
        gl.framebuffer_parameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
        flipped = true;
    }
    bool complete = gl.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (samples > 1) {
        gl.bind_framebuffer(GL_FRAMEBUFFER, drawn);
        gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    renderbuffers[2]);
        gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    renderbuffers[1]);
        complete =
            complete && gl.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Draw and read buffers belong to the framebuffer object, so nothing the show does with
        // them can reach another framebuffer.
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    if (!complete) {
        glfw2_report(backend, "the %dx%d framebuffer with %d sample%s is incomplete", width,
                     height, samples, samples == 1 ? "" : "s");
        gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    glViewport(0, 0, width, height);

    glfw2_target_close();
    glfw2_target.framebuffer = framebuffer;
    glfw2_target.drawn = drawn;
    std::copy(renderbuffers, renderbuffers + 3, glfw2_target.renderbuffers);
    glfw2_target.width = width;
    glfw2_target.height = height;
    glfw2_target.design_width = size.design_width > 0 ? size.design_width : width;
    glfw2_target.design_height = size.design_height > 0 ? size.design_height : height;
    glfw2_target.flipped = flipped;
    glfw2_target_path =
        glfw2_present_choose(reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                             getenv("VANTREL_PRESENT"), backend);
    return 1;
}

void glfw2_target_delete(void)
{
    if (!glfw2_target.framebuffer)
        return;
    glfw2_gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
    GLuint framebuffers[2] = {glfw2_target.framebuffer, glfw2_target.drawn};
    glfw2_gl.delete_framebuffers(glfw2_target.drawn != glfw2_target.framebuffer ? 2 : 1,
                                 framebuffers);
    glfw2_gl.delete_renderbuffers(3, glfw2_target.renderbuffers);
    glfw2_target_close();
}

void glfw2_target_close(void)
{
    if (glfw2_target_path)
        glfw2_target_path->close();
    glfw2_target_path = nullptr;
    glfw2_target = {};
}

// Blits and clears obey the scissor test and the colour mask: the show's state, set aside while
// the target's own copies run and given back after them.
struct Glfw2ShowState {
    GLboolean scissor;
    GLboolean mask[4];
};

static Glfw2ShowState glfw2_target_set_aside(void)
{
    Glfw2ShowState state;
    state.scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (state.scissor)
        glDisable(GL_SCISSOR_TEST);
    glGetBooleanv(GL_COLOR_WRITEMASK, state.mask);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return state;
}

static void glfw2_target_give_back(const Glfw2ShowState &state)
{
    glColorMask(state.mask[0], state.mask[1], state.mask[2], state.mask[3]);
    if (state.scissor)
        glEnable(GL_SCISSOR_TEST);
}

// The multisampled picture into the single-sample framebuffer, which is left bound for reading.
// Called with the show's state set aside.
static void glfw2_target_resolve_set_aside(void)
{
    if (glfw2_target.drawn != glfw2_target.framebuffer) {
        glfw2_gl.bind_framebuffer(GL_READ_FRAMEBUFFER, glfw2_target.drawn);
        glfw2_gl.bind_framebuffer(GL_DRAW_FRAMEBUFFER, glfw2_target.framebuffer);
        glfw2_gl.blit_framebuffer(0, 0, glfw2_target.width, glfw2_target.height, 0, 0,
                                      glfw2_target.width, glfw2_target.height,
                                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glfw2_gl.bind_framebuffer(GL_READ_FRAMEBUFFER, glfw2_target.framebuffer);
}

void glfw2_target_resolve(void)
{
    if (glfw2_target.drawn == glfw2_target.framebuffer) {
        glfw2_target_resolve_set_aside();
        return;
    }
    Glfw2ShowState state = glfw2_target_set_aside();
    glfw2_target_resolve_set_aside();
    glfw2_target_give_back(state);
}

void glfw2_target_bind_drawn(void)
{
    if (glfw2_target.drawn)
        glfw2_gl.bind_framebuffer(GL_FRAMEBUFFER, glfw2_target.drawn);
}

void glfw2_target_use_present(const Glfw2PresentPath *path)
{
    if (glfw2_target_path)
        glfw2_target_path->close();
    glfw2_target_path = path;
}

Glfw2Rect glfw2_target_fit(int picture_width, int picture_height, int width, int height)
{
    if (picture_width <= 0 || picture_height <= 0 || width <= 0 || height <= 0)
        return {0, 0, 0, 0};
    // As wide as the framebuffer unless that makes the picture too tall; sizes round to the
    // nearest pixel, and the odd pixel of a margin goes to the right or the top.
    long long wide_height =
        (2LL * width * picture_height + picture_width) / (2LL * picture_width);
    if (wide_height <= height) {
        int fitted = int(wide_height);
        return {0, (height - fitted) / 2, width, fitted};
    }
    int fitted = int((2LL * height * picture_width + picture_height) / (2LL * picture_height));
    return {(width - fitted) / 2, 0, fitted, height};
}

void glfw2_target_present(unsigned int destination, int width, int height)
{
    Glfw2Rect fit = glfw2_target_fit(glfw2_target.width, glfw2_target.height, width, height);
    if (!glfw2_target.framebuffer || !glfw2_target_path || fit.width <= 0 || fit.height <= 0)
        return;

    Glfw2ShowState state = glfw2_target_set_aside();
    glfw2_target_resolve_set_aside();
    glfw2_gl.bind_framebuffer(GL_DRAW_FRAMEBUFFER, destination);
    if (fit.width == glfw2_target.width && fit.height == glfw2_target.height)
        glfw2_present_gl.present(destination, width, height, fit);
    else
        glfw2_target_path->present(destination, width, height, fit);
    glfw2_target_bind_drawn();
    glfw2_target_give_back(state);
}

// In the order tried: the first that suits the renderer is taken.
static const Glfw2PresentPath *const glfw2_present_paths[] = {&glfw2_present_cpu,
                                                              &glfw2_present_gl};

const Glfw2PresentPath *glfw2_present_choose(const char *renderer, const char *forced,
                                             const char *backend)
{
    if (forced && *forced) {
        for (const Glfw2PresentPath *path : glfw2_present_paths)
            if (strcmp(path->name, forced) == 0)
                return path;
        glfw2_report(backend, "VANTREL_PRESENT=%s is not a present path (gl or cpu): chosen "
                              "for the renderer instead", forced);
    }
    for (const Glfw2PresentPath *path : glfw2_present_paths)
        if (path->suits(renderer ? renderer : ""))
            return path;
    return &glfw2_present_gl;
}

// Design pixels to the target's: the design space fitted inside the target, each edge rounded
// to the nearest pixel (halves up), so that neighbouring boxes share their edges.
static int glfw2_target_edge(int design, int design_size, int offset, int size)
{
    long long twice = 2LL * design * size + design_size;
    long long whole = 2LL * design_size;
    long long pixels = twice >= 0 ? twice / whole : -((-twice + whole - 1) / whole);
    return offset + int(pixels);
}

static Glfw2Rect glfw2_target_box(int x, int y, int width, int height)
{
    const Glfw2Target &t = glfw2_target;
    if (t.design_width <= 0 || (t.design_width == t.width && t.design_height == t.height))
        return {x, y, width, height};
    Glfw2Rect fit = glfw2_target_fit(t.design_width, t.design_height, t.width, t.height);
    int x0 = glfw2_target_edge(x, t.design_width, fit.x, fit.width);
    int x1 = glfw2_target_edge(x + width, t.design_width, fit.x, fit.width);
    int y0 = glfw2_target_edge(y, t.design_height, fit.y, fit.height);
    int y1 = glfw2_target_edge(y + height, t.design_height, fit.y, fit.height);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

void glfw2_viewport(int x, int y, int width, int height)
{
    Glfw2Rect box = glfw2_target_box(x, y, width, height);
    glViewport(box.x, box.y, box.width, box.height);
}

void glfw2_scissor(int x, int y, int width, int height)
{
    Glfw2Rect box = glfw2_target_box(x, y, width, height);
    glScissor(box.x, box.y, box.width, box.height);
}

// The design coordinate of the pixel edge that design coordinate `at` maps to, along one axis.
static float glfw2_target_pixel_edge(int at, int design_size, int size, int fitted)
{
    if (design_size <= 0 || fitted <= 0 || design_size == size)
        return float(at);
    int edge = glfw2_target_edge(at, design_size, 0, fitted);
    return float(double(edge) * design_size / fitted);
}

float glfw2_pixel_edge_x(int x)
{
    const Glfw2Target &t = glfw2_target;
    Glfw2Rect fit = glfw2_target_fit(t.design_width, t.design_height, t.width, t.height);
    return glfw2_target_pixel_edge(x, t.design_width, t.width, fit.width);
}

float glfw2_pixel_edge_y(int y)
{
    const Glfw2Target &t = glfw2_target;
    Glfw2Rect fit = glfw2_target_fit(t.design_width, t.design_height, t.width, t.height);
    return glfw2_target_pixel_edge(y, t.design_height, t.height, fit.height);
}
