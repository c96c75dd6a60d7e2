// State and helpers that every GLFW 2 backend shares. Not for the show.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdarg>
#include <vector>

struct Glfw2State {
    int initialized;  // glfwInit succeeded and glfwTerminate has not run since
    int opened;       // a window (or headless target) with a current context is open
    int picture_density;  // of the copies glfwLoadTexture2D takes: 1, 2 or 4, set as a window opens
};

extern Glfw2State glfw2;

// Our own diagnostics, on standard error, prefixed with the backend's name.
void glfw2_report(const char *backend, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The cores this process may run on (taskset and cgroups' cpusets included), for helper threads.
int glfw2_cores(void);

// The offscreen target (offscreen_target.cpp): the show's framebuffer in every backend.
typedef void (*Glfw2Proc)(void);
typedef Glfw2Proc (*Glfw2ProcLoader)(const char *name);

// The OpenGL calls beyond 1.1 (gl_calls.cpp), in one table that each backend fills once its
// context is current: Windows' opengl32.dll exports 1.1 alone.
struct Glfw2GlCalls {
    bool framebuffer_objects;  // every call of the first group is there
    // framebuffer objects and their blit: the offscreen target needs every one
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer;
    // each may be null: multisampling, MESA_framebuffer_flip_y's parameter, and the pixel pack
    // buffers of the headless read-back
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC renderbuffer_storage_multisample;
    PFNGLFRAMEBUFFERPARAMETERIPROC framebuffer_parameteri;
    PFNGLGENBUFFERSPROC gen_buffers;
    PFNGLDELETEBUFFERSPROC delete_buffers;
    PFNGLBINDBUFFERPROC bind_buffer;
    PFNGLBUFFERDATAPROC buffer_data;
    PFNGLMAPBUFFERRANGEPROC map_buffer_range;
    PFNGLUNMAPBUFFERPROC unmap_buffer;
};
extern Glfw2GlCalls glfw2_gl;
// Fills glfw2_gl from the current context. False, with the table empty, when the renderer has
// no framebuffer objects (neither OpenGL 3.0 nor ARB_framebuffer_object) or lacks one of the
// target's calls.
bool glfw2_gl_load(Glfw2ProcLoader load);
// Empties the table, as its context goes.
void glfw2_gl_forget(void);

// How a target lays its picture out; either way RGBA8 with 24-bit depth and 8-bit stencil.
enum Glfw2TargetLayout {
    GLFW2_TARGET_READ_BACK,  // rows bottom-up, as glReadPixels gives them
    GLFW2_TARGET_SHOWN,      // as a window's framebuffer, where the driver allows: for showing
};

// Makes a width x height target in the current context and binds it for drawing and reading,
// with the viewport covering it, and chooses how it is shown (see the paths below). 1 when done;
// 0, with a report under `backend`, when not.
int glfw2_target_open(int width, int height, Glfw2TargetLayout layout, Glfw2ProcLoader load,
                      const char *backend);

// The pixels that draw the show's picture, beside the size it composes in.
struct Glfw2TargetSize {
    int design_width, design_height;  // the window's size as glfwOpenWindow was asked for
    int width, height;                // the target's pixels; design_width x design_height at 1:1
    int samples;                      // per pixel: 1 for none, up to GL_MAX_SAMPLES
};
// The same with a target of its own size and samples. The design space is fitted inside it
// (glfw2_target_fit), and every box the show gives in design pixels goes through the mapping
// below. Samples beyond what the renderer offers are lowered to that, said once; a size beyond
// its limits is refused (0, with a report, and glfw2_target_largest() tells the limit).
int glfw2_target_open_sized(Glfw2TargetSize size, Glfw2TargetLayout layout, Glfw2ProcLoader load,
                            const char *backend);
// Deletes the target's framebuffers and buffers, in the current context.
void glfw2_target_delete(void);
// Forgets the target; its names go with the context.
void glfw2_target_close(void);
// The largest side of a target that the last refused open allowed; 0 when none was refused.
int glfw2_target_largest(void);
// Makes the finished picture readable: a multisampled target is resolved into its single-sample
// framebuffer, which is left bound for reading (the scissor test and colour mask as they were).
void glfw2_target_resolve(void);
// Binds the framebuffer that the show draws into, for drawing and reading.
void glfw2_target_bind_drawn(void);

struct Glfw2Rect {
    int x, y, width, height;  // from the bottom-left corner, in pixels
};
// The largest picture_width x picture_height rectangle, same shape, centred in width x height.
Glfw2Rect glfw2_target_fit(int picture_width, int picture_height, int width, int height);

// Shows the target's picture in framebuffer `destination` (0: the window's own) of width x
// height pixels: fitted, black around it, filtered when scaled and copied exactly when not.
// The target stays bound for the show, and the show's state as it was.
void glfw2_target_present(unsigned int destination, int width, int height);

// What the present paths share: the target.
struct Glfw2Target {
    unsigned int framebuffer;  // the finished picture, single-sample: read back or shown from here
    unsigned int drawn;        // what the show draws into: `framebuffer`, or multisampled
    unsigned int renderbuffers[3];
    int width;
    int height;
    int design_width;
    int design_height;
    bool flipped;  // rows top-down, as in a window's framebuffer (GL_MESA_framebuffer_flip_y)
};
extern Glfw2Target glfw2_target;

// The ways of showing a scaled picture, chosen once when the target opens: the first in the
// table (offscreen_target.cpp) that suits the renderer, unless VANTREL_PRESENT names one. A picture
// at its own size is always copied as it is.
struct Glfw2PresentPath {
    const char *name;                      // as VANTREL_PRESENT names it
    bool (*suits)(const char *renderer);   // GL_RENDERER of the context
    // Draws the picture into `fit` of `destination`, width x height, black around it. Called
    // with the scissor test off, every colour written, and `destination` bound for drawing.
    void (*present)(unsigned int destination, int width, int height, Glfw2Rect fit);
    void (*close)(void);  // forgets what it made; its names go with the context
};
// gl: glBlitFramebuffer, filtered by the renderer. cpu: the picture read back, scaled on the
// processor, and handed over at the framebuffer's own size, which a software renderer copies.
extern const Glfw2PresentPath glfw2_present_gl;
extern const Glfw2PresentPath glfw2_present_cpu;

// The path for a renderer: `forced` (a path's name, or null or empty for none) or else the first
// that suits it. An unknown name is reported under `backend` and the choice is made as without.
const Glfw2PresentPath *glfw2_present_choose(const char *renderer, const char *forced,
                                             const char *backend);
// The path the target uses from now on (tests and benchmarks); the one it had is closed.
void glfw2_target_use_present(const Glfw2PresentPath *path);

// How many pixels draw a window's picture, and with how many samples: chosen once when the
// window opens, from a table by renderer (target_size.cpp), unless VANTREL_RESOLUTION
// (fit, or WxH) or VANTREL_AA (samples) force it.
struct Glfw2TargetChoice {
    bool fit;          // the size the picture fills on screen, never below the window's own
    int width, height; // otherwise this size (0: the window's own size)
    int samples;
};
Glfw2TargetChoice glfw2_target_choose(const char *renderer, const char *resolution,
                                      const char *samples, const char *backend);
// The target for a design_width x design_height window whose picture is shown in a
// framebuffer_width x framebuffer_height framebuffer.
Glfw2TargetSize glfw2_target_size(Glfw2TargetChoice choice, int design_width, int design_height,
                                  int framebuffer_width, int framebuffer_height);
// The largest the target may grow to while its window is open, from `now`: where it follows the
// framebuffer, the full screen of screen_width x screen_height pixels that a switch or a
// maximise may give; its own size otherwise.
Glfw2TargetSize glfw2_target_size_largest(Glfw2TargetChoice choice, Glfw2TargetSize now,
                                          int screen_width, int screen_height);

// Denser pictures (picture_density.cpp). The density a window's pictures are loaded at: the
// lowest of 1, 2 and 4 at which a picture composed for design_width x design_height and drawn
// at largest_width x largest_height is not magnified (4 beyond), unless `forced`
// (VANTREL_PICTURES) names one; any other value is reported once under `backend` and ignored.
int glfw2_picture_density_choose(int largest_width, int largest_height, int design_width,
                                 int design_height, const char *forced, const char *backend);
// The bytes of the densest copy of the picture at `path` (whose own bytes are `picture`), at
// most `density`, that was painted from that very picture; false, with `denser` empty, when
// there is none.
bool glfw2_picture_denser(const char *path, const std::vector<unsigned char> &picture,
                          int density, std::vector<unsigned char> *denser);
