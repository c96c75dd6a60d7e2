// The headless backends' shared part: a virtual clock that advances by a fixed step at every
// swap, keys from a script, the offscreen target (offscreen_target.cpp) at the size asked for,
// and finished frames read back from it, resolved, to a sink (see headless.h): at once or,
// through a ring of pixel buffer objects, some swaps late. Stands on the current OpenGL context
// of whichever backend links it (headless_frames.h); leaves out any window and real time.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "glfw2.h"
#include "headless.h"
#include "headless_frames.h"

static struct {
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
        glfw2_report(glfw2_headless_backend, "no read-back format 0x%x: frames stay RGBA", gl_format);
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

void glfw2_headless_start(void) { glfw2_headless.time = 0.0; }

int glfw2_headless_open(int width, int height, Glfw2ProcLoader load)
{
    // The window's size fitted inside the size asked for, as a screen shows it: the frames are
    // the picture alone, and whoever asked for another shape puts the margins around it.
    Glfw2TargetSize size = {width, height, width, height, glfw2_headless.asked_samples};
    if (glfw2_headless.asked_width > 0) {
        Glfw2Rect fit = glfw2_target_fit(width, height, glfw2_headless.asked_width,
                                         glfw2_headless.asked_height);
        size.width = fit.width;
        size.height = fit.height;
    }
    // Asked of the context, not of the loader, which may hand out a call that the renderer lacks.
    if (!glfw2_gl_load(load)) {
        const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        glfw2_report(glfw2_headless_backend,
                     "the renderer %s (OpenGL %s) offers no framebuffer objects",
                     renderer ? renderer : "of unknown name", version ? version : "unknown");
        return 0;
    }
    if (!glfw2_target_open_sized(size, GLFW2_TARGET_READ_BACK, load, glfw2_headless_backend))
        return 0;

    glfw2_headless.width = glfw2_target.width;
    glfw2_headless.height = glfw2_target.height;
    glfw2_headless.frames = 0;
    // The frames keep their size: the pictures' density follows it.
    glfw2.picture_density = glfw2_picture_density_choose(
        glfw2_target.width, glfw2_target.height, width, height, getenv("VANTREL_PICTURES"),
        glfw2_headless_backend);
    return 1;
}

void glfw2_headless_forget(void)
{
    glfw2_target_close();
    glfw2_gl_forget();
    glfw2_headless.pack_buffers.clear();
    glfw2_headless.pack_size = 0;
    glfw2_headless.frames_read = glfw2_headless.frames_handed = 0;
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
        glfw2_report(glfw2_headless_backend,
                     "no pixel buffer objects: frames are read back at each swap");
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
        glfw2_report(glfw2_headless_backend, "cannot map the pixel buffer of a finished frame (error 0x%x)",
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
