// GLFW 2 headless backend on EGL.
// Stands on: EGL with Mesa's surfaceless platform (no display server needed), falling back to
// the default EGL display (a GPU's device where one exists); a compatibility-profile OpenGL
// context drawing into the offscreen target (offscreen_target.cpp) that the window backend shares.
// The target may hold more pixels than the size the show opens, and samples of its own
// (glfw2_headless_set_target); frames are read back from it at its own size, resolved.
// Leaves out: any real window, real time and a real keyboard. The clock is virtual and advances
// by a fixed step at every swap; keys come from a script; finished frames go to a sink
// (see headless.h), read at once or, through a ring of pixel buffer objects, some swaps late.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <string>
#include <vector>

#include "glfw2.h"
#include "glfw2_internal.h"
#include "headless.h"

static struct {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    int width = 0;   // the target's pixels: the frames' size
    int height = 0;
    int asked_width = 0;  // glfw2_headless_set_target; 0 for the window's own size
    int asked_height = 0;
    int asked_samples = 1;

    double time = 0.0;
    double step = 1.0 / 60.0;
    long frames = 0;

    Glfw2FrameSink sink = nullptr;
    void *sink_user = nullptr;
    Glfw2KeyScript keys = nullptr;
    void *keys_user = nullptr;
    Glfw2SwapHook hook = nullptr;
    void *hook_user = nullptr;

    std::vector<unsigned char> pixels;
    std::string title;

    GLenum read_format = GL_RGBA;
    int frames_late = 0;
    std::vector<GLuint> pack_buffers;
    std::size_t pack_size = 0;  // bytes of each pack buffer; frame f goes to pack_buffers[f % count]
    long frames_read = 0;              // frames read into pack buffers since the target opened
    long frames_handed = 0;            // of which the sink has had these
} glfw2_headless;

void glfw2_headless_set_frame_step(double seconds) { glfw2_headless.step = seconds; }

void glfw2_headless_set_frame_sink(Glfw2FrameSink sink, void *user)
{
    glfw2_headless.sink = sink;
    glfw2_headless.sink_user = user;
}

void glfw2_headless_set_key_script(Glfw2KeyScript script, void *user)
{
    glfw2_headless.keys = script;
    glfw2_headless.keys_user = user;
}

void glfw2_headless_set_swap_hook(Glfw2SwapHook hook, void *user)
{
    glfw2_headless.hook = hook;
    glfw2_headless.hook_user = user;
}

long glfw2_headless_frames(void) { return glfw2_headless.frames; }

void glfw2_headless_set_read_format(unsigned int gl_format)
{
    if (gl_format == GL_RGBA || gl_format == GL_BGRA || gl_format == GL_RGB || gl_format == GL_BGR)
        glfw2_headless.read_format = gl_format;
    else
        glfw2_report("EGL", "no read-back format 0x%x: frames stay RGBA", gl_format);
}

void glfw2_headless_set_target(int width, int height, int samples)
{
    glfw2_headless.asked_width = width > 0 && height > 0 ? width : 0;
    glfw2_headless.asked_height = width > 0 && height > 0 ? height : 0;
    glfw2_headless.asked_samples = samples > 1 ? samples : 1;
}

int glfw2_headless_target_largest(void) { return glfw2_target_largest(); }

void glfw2_headless_set_read_back(int frames_late)
{
    glfw2_headless.frames_late = frames_late > 0 ? frames_late : 0;
}

static EGLDisplay glfw2_headless_open_display(void)
{
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLint major, minor;
    if (get_platform_display) {
        EGLDisplay display =
            get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
            return display;
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
        return display;
    glfw2_report("EGL", "no display: neither the surfaceless platform nor a default display");
    return EGL_NO_DISPLAY;
}

int glfwInit(void)
{
    if (glfw2.initialized)
        return 1;
    glfw2_headless.display = glfw2_headless_open_display();
    if (glfw2_headless.display == EGL_NO_DISPLAY)
        return 0;
    glfw2_headless.time = 0.0;
    glfw2.initialized = 1;
    return 1;
}

void glfwTerminate(void)
{
    if (!glfw2.initialized)
        return;
    glfw2_headless_flush_frames();
    if (glfw2_headless.context != EGL_NO_CONTEXT) {
        eglMakeCurrent(glfw2_headless.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(glfw2_headless.display, glfw2_headless.context);
        glfw2_headless.context = EGL_NO_CONTEXT;
    }
    glfw2_target_close();
    glfw2_gl_forget();
    eglTerminate(glfw2_headless.display);
    glfw2_headless.display = EGL_NO_DISPLAY;
    glfw2_headless.pack_buffers.clear();
    glfw2_headless.pack_size = 0;
    glfw2_headless.frames_read = glfw2_headless.frames_handed = 0;
    glfw2.initialized = 0;
    glfw2.opened = 0;
}

static Glfw2Proc glfw2_headless_proc(const char *name)
{
    return reinterpret_cast<Glfw2Proc>(eglGetProcAddress(name));
}

// The target is always RGBA8 with 24-bit depth and 8-bit stencil, whatever bits are asked for.
int glfwOpenWindow(int width, int height, int, int, int, int, int, int, int mode)
{
    if (!glfw2.initialized || glfw2.opened || width <= 0 || height <= 0)
        return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    if (!eglBindAPI(EGL_OPENGL_API)) {
        glfw2_report("EGL", "no desktop OpenGL API");
        return 0;
    }
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                       EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    EGLDisplay display = glfw2_headless.display;
    if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) {
        glfw2_report("EGL", "no configuration with desktop OpenGL");
        return 0;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        glfw2_report("EGL", "cannot create an OpenGL context (error 0x%x)", eglGetError());
        return 0;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        glfw2_report("EGL", "cannot make the context current without a surface (error 0x%x)",
                     eglGetError());
        eglDestroyContext(display, context);
        return 0;
    }

    // The window's size fitted inside the size asked for, as a screen shows it: the frames are
    // the picture alone, and whoever asked for another shape puts the margins around it.
    Glfw2TargetSize size = {width, height, width, height, glfw2_headless.asked_samples};
    if (glfw2_headless.asked_width > 0) {
        Glfw2Rect fit = glfw2_target_fit(width, height, glfw2_headless.asked_width,
                                         glfw2_headless.asked_height);
        size.width = fit.width;
        size.height = fit.height;
    }
    if (!glfw2_gl_load(glfw2_headless_proc)) {
        glfw2_report("EGL", "the renderer has no framebuffer objects");
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return 0;
    }
    if (!glfw2_target_open_sized(size, GLFW2_TARGET_READ_BACK, glfw2_headless_proc, "EGL")) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return 0;
    }

    glfw2_headless.context = context;
    glfw2_headless.width = glfw2_target.width;
    glfw2_headless.height = glfw2_target.height;
    glfw2_headless.frames = 0;
    glfw2.opened = 1;
    return 1;
}

void glfwSetWindowTitle(const char *title)
{
    if (glfw2.opened && title)
        glfw2_headless.title = title;
}

const char *glfw2_headless_title(void) { return glfw2_headless.title.c_str(); }

static std::size_t glfw2_headless_frame_size(void)
{
    std::size_t bytes =
        glfw2_headless.read_format == GL_RGB || glfw2_headless.read_format == GL_BGR ? 3 : 4;
    return std::size_t(glfw2_headless.width) * glfw2_headless.height * bytes;
}

static bool glfw2_headless_make_pack_buffers(void)
{
    std::size_t count = std::size_t(glfw2_headless.frames_late) + 1;
    if (glfw2_headless.pack_buffers.size() == count &&
        glfw2_headless.pack_size == glfw2_headless_frame_size())
        return true;
    if (!glfw2_gl.gen_buffers || !glfw2_gl.delete_buffers ||
        !glfw2_gl.bind_buffer || !glfw2_gl.buffer_data ||
        !glfw2_gl.map_buffer_range || !glfw2_gl.unmap_buffer) {
        glfw2_report("EGL", "no pixel buffer objects: frames are read back at each swap");
        glfw2_headless.frames_late = 0;
        return false;
    }
    if (!glfw2_headless.pack_buffers.empty())
        glfw2_gl.delete_buffers(GLsizei(glfw2_headless.pack_buffers.size()),
                                      glfw2_headless.pack_buffers.data());
    glfw2_headless.pack_buffers.assign(count, 0);
    glfw2_gl.gen_buffers(GLsizei(count), glfw2_headless.pack_buffers.data());
    for (GLuint buffer : glfw2_headless.pack_buffers) {
        glfw2_gl.bind_buffer(GL_PIXEL_PACK_BUFFER, buffer);
        glfw2_gl.buffer_data(GL_PIXEL_PACK_BUFFER, glfw2_headless_frame_size(), nullptr,
                                   GL_STREAM_READ);
    }
    glfw2_gl.bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    glfw2_headless.pack_size = glfw2_headless_frame_size();
    glfw2_headless.frames_read = glfw2_headless.frames_handed = 0;
    return true;
}

// Reads the back buffer into `destination`: client memory, or an offset into the bound pack buffer.
static void glfw2_headless_read(void *destination)
{
    GLint alignment;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glfw2_target_resolve();
    glReadPixels(0, 0, glfw2_headless.width, glfw2_headless.height, glfw2_headless.read_format,
                 GL_UNSIGNED_BYTE, destination);
    glfw2_target_bind_drawn();
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

// Hands the oldest frame held in a pack buffer to the sink straight from the mapped buffer.
static void glfw2_headless_hand_over(void)
{
    std::size_t slot =
        std::size_t(glfw2_headless.frames_handed++) % glfw2_headless.pack_buffers.size();
    glfw2_gl.bind_buffer(GL_PIXEL_PACK_BUFFER, glfw2_headless.pack_buffers[slot]);
    const void *pixels = glfw2_gl.map_buffer_range(GL_PIXEL_PACK_BUFFER, 0,
                                                         glfw2_headless_frame_size(),
                                                         GL_MAP_READ_BIT);
    if (pixels) {
        glfw2_headless.sink(static_cast<const unsigned char *>(pixels), glfw2_headless.width,
                            glfw2_headless.height, glfw2_headless.sink_user);
        glfw2_gl.unmap_buffer(GL_PIXEL_PACK_BUFFER);
    } else {
        glfw2_report("EGL", "cannot map the pixel buffer of a finished frame (error 0x%x)",
                     glGetError());
    }
    glfw2_gl.bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
}

void glfw2_headless_flush_frames(void)
{
    if (!glfw2.opened || !glfw2_headless.sink) {
        glfw2_headless.frames_handed = glfw2_headless.frames_read;
        return;
    }
    while (glfw2_headless.frames_handed < glfw2_headless.frames_read)
        glfw2_headless_hand_over();
}

void glfwSwapBuffers(void)
{
    if (!glfw2.opened)
        return;
    if (glfw2_headless.sink && glfw2_headless.frames_late > 0 &&
        glfw2_headless_make_pack_buffers()) {
        // This frame's read starts before an older one is mapped, so that a driver that reads
        // asynchronously can overlap the two.
        std::size_t slot =
            std::size_t(glfw2_headless.frames_read++) % glfw2_headless.pack_buffers.size();
        glfw2_gl.bind_buffer(GL_PIXEL_PACK_BUFFER, glfw2_headless.pack_buffers[slot]);
        glfw2_headless_read(nullptr);
        glfw2_gl.bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
        while (glfw2_headless.frames_read - glfw2_headless.frames_handed >
               glfw2_headless.frames_late)
            glfw2_headless_hand_over();
    } else if (glfw2_headless.sink) {
        glfw2_headless.pixels.resize(glfw2_headless_frame_size());
        glfw2_headless_read(glfw2_headless.pixels.data());
        glfw2_headless.sink(glfw2_headless.pixels.data(), glfw2_headless.width,
                            glfw2_headless.height, glfw2_headless.sink_user);
    } else {
        glFlush();
    }
    glfw2_headless.frames++;
    glfw2_headless.time += glfw2_headless.step;
    if (glfw2_headless.hook)
        glfw2_headless.hook(glfw2_headless.time, glfw2_headless.hook_user);
}

double glfwGetTime(void) { return glfw2_headless.time; }

int glfwGetKey(int key)
{
    if (!glfw2.opened || !glfw2_headless.keys)
        return 0;
    return glfw2_headless.keys(key, glfw2_headless.frames - 1, glfw2_headless.keys_user) ? 1 : 0;
}

int glfwGetWindowParam(int param)
{
    if (param == GLFW_OPENED)
        return glfw2.opened;
    return 0;
}
