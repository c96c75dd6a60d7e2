// GLFW 2 headless backend on EGL.
// Stands on: EGL with Mesa's surfaceless platform (no display server needed), falling back to
// the default EGL display (a GPU's device where one exists); a compatibility-profile OpenGL
// context without a surface, drawing into the offscreen target that the window backend shares.
// The clock, the keys, the target's size and the frames read back are headless_frames.cpp's.
// Leaves out: any real window, real time and a real keyboard.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "glfw2.h"
#include "headless.h"
#include "headless_frames.h"

const char glfw2_headless_backend[] = "EGL";

static struct {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
} glfw2_egl;

static EGLDisplay glfw2_egl_open_display(void)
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
    // Without a driver (Mesa's come in Debian's libgl1-mesa-dri) neither one initialises.
    glfw2_report("EGL", "no display: neither the surfaceless platform nor a default display; no "
                 "OpenGL driver answers (Mesa's are in the package libgl1-mesa-dri)");
    return EGL_NO_DISPLAY;
}

int glfwInit(void)
{
    if (glfw2.initialized)
        return 1;
    glfw2_egl.display = glfw2_egl_open_display();
    if (glfw2_egl.display == EGL_NO_DISPLAY)
        return 0;
    glfw2_headless_start();
    glfw2.initialized = 1;
    return 1;
}

void glfwTerminate(void)
{
    if (!glfw2.initialized)
        return;
    glfw2_headless_flush_frames();
    if (glfw2_egl.context != EGL_NO_CONTEXT) {
        eglMakeCurrent(glfw2_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(glfw2_egl.display, glfw2_egl.context);
        glfw2_egl.context = EGL_NO_CONTEXT;
    }
    glfw2_headless_forget();
    eglTerminate(glfw2_egl.display);
    glfw2_egl.display = EGL_NO_DISPLAY;
    glfw2.initialized = 0;
    glfw2.opened = 0;
}

static Glfw2Proc glfw2_egl_proc(const char *name)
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
    EGLDisplay display = glfw2_egl.display;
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
    if (!glfw2_headless_open(width, height, glfw2_egl_proc)) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return 0;
    }
    glfw2_egl.context = context;
    glfw2.opened = 1;
    return 1;
}
