// The offscreen target that every GLFW 2 backend gives the show: a framebuffer object of RGBA8
// colour with 24-bit depth and 8-bit stencil, bound as the show's framebuffer for the whole run,
// so that every call the show makes draws into the same kind of buffer whatever stands below.
// Stands on: OpenGL 3.0 framebuffer objects and glBlitFramebuffer (or ARB_framebuffer_object),
// reached through the backend's procedure loader. Leaves out: multisampling, other formats.
// Showing a scaled picture is one of the present paths (present_*.cpp), chosen when it opens.
// The headless backend reads the picture back, so its target keeps rows bottom-up as glReadPixels
// gives them; the window backend copies it into the window's own framebuffer at each swap, fitted
// to whatever size that has, so its target is laid out as a window's framebuffer where the
// driver allows (rows top-down, colour in the window's order): on Mesa's software renderer a
// copy at the same size is then a plain memory copy rather than a drawing of its own.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "glfw2_internal.h"

Glfw2Target glfw2_target;
static const Glfw2PresentPath *glfw2_target_path;

// The show binds fixed texture names without asking GL for them (1 among them, a name it never
// loads), so the texture of a shown target takes a name far above any of them.
static const GLuint glfw2_target_texture = 0x10000;

static bool glfw2_target_has_extension(const char *name)
{
    const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    std::size_t length = strlen(name);
    for (const char *at = list; at && (at = strstr(at, name)); at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

// The colour of a shown target: a texture, asked for without a size but with a BGRA upload, so
// that the driver may store it as it stores a window's pixels; RGBA8 whatever it chooses.
static void glfw2_target_shown_colour(int width, int height)
{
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
    glBindTexture(GL_TEXTURE_2D, 0);
}

int glfw2_target_open(int width, int height, Glfw2TargetLayout layout, Glfw2ProcLoader load,
                      const char *backend)
{
    auto gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(load("glGenFramebuffers"));
    auto bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(load("glBindFramebuffer"));
    auto gen_renderbuffers =
        reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(load("glGenRenderbuffers"));
    auto bind_renderbuffer =
        reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(load("glBindRenderbuffer"));
    auto renderbuffer_storage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(load("glRenderbufferStorage"));
    auto framebuffer_renderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(load("glFramebufferRenderbuffer"));
    auto framebuffer_texture =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(load("glFramebufferTexture2D"));
    auto check_framebuffer =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(load("glCheckFramebufferStatus"));
    auto blit_framebuffer =
        reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(load("glBlitFramebuffer"));
    if (!gen_framebuffers || !bind_framebuffer || !gen_renderbuffers || !bind_renderbuffer ||
        !renderbuffer_storage || !framebuffer_renderbuffer || !framebuffer_texture ||
        !check_framebuffer || !blit_framebuffer) {
        glfw2_report(backend, "the context offers no framebuffer objects");
        return 0;
    }

    GLuint renderbuffers[2];  // the colour (read-back layout only), the depth and stencil
    gen_renderbuffers(2, renderbuffers);
    if (layout == GLFW2_TARGET_READ_BACK) {
        bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    } else {
        glfw2_target_shown_colour(width, height);
    }
    bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    bind_renderbuffer(GL_RENDERBUFFER, 0);

    GLuint framebuffer;
    gen_framebuffers(1, &framebuffer);
    bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    if (layout == GLFW2_TARGET_READ_BACK)
        framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 renderbuffers[0]);
    else
        framebuffer_texture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                            glfw2_target_texture, 0);
    framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                             renderbuffers[1]);
    bool flipped = false;
    if (layout == GLFW2_TARGET_SHOWN && glfw2_target_has_extension("GL_MESA_framebuffer_flip_y")) {
        // Rows top-down, as in a window's framebuffer. Where the colour formats match too, the
        // window then takes the picture at its own size as a plain copy.
        auto framebuffer_parameter =
            reinterpret_cast<PFNGLFRAMEBUFFERPARAMETERIPROC>(load("glFramebufferParameteri"));
        if (framebuffer_parameter) {
            framebuffer_parameter(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
            flipped = true;
        }
    }
    if (check_framebuffer(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glfw2_report(backend, "the %dx%d framebuffer is incomplete", width, height);
        bind_framebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    // Draw and read buffers belong to the framebuffer object, so nothing the show does with
    // them can reach another framebuffer.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);

    glfw2_target_close();
    glfw2_target.framebuffer = framebuffer;
    glfw2_target.width = width;
    glfw2_target.height = height;
    glfw2_target.flipped = flipped;
    glfw2_target.load = load;
    glfw2_target.bind_framebuffer = bind_framebuffer;
    glfw2_target.blit_framebuffer = blit_framebuffer;
    glfw2_target_path =
        glfw2_present_choose(reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                             getenv("VANTREL_PRESENT"), backend);
    return 1;
}

void glfw2_target_close(void)
{
    if (glfw2_target_path)
        glfw2_target_path->close();
    glfw2_target_path = nullptr;
    glfw2_target = {};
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

    // Blits and clears obey the scissor test and the colour mask: the show's state, set aside
    // here and given back below.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glfw2_target.bind_framebuffer(GL_DRAW_FRAMEBUFFER, destination);
    if (fit.width == glfw2_target.width && fit.height == glfw2_target.height)
        glfw2_present_gl.present(destination, width, height, fit);
    else
        glfw2_target_path->present(destination, width, height, fit);
    glfw2_target.bind_framebuffer(GL_FRAMEBUFFER, glfw2_target.framebuffer);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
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
