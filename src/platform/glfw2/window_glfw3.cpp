// GLFW 2 window backend on GLFW 3.
// Stands on: GLFW 3 (X11 or Wayland), a legacy compatibility-profile OpenGL context.
// Leaves out: everything of GLFW 2 that the show does not call (no callbacks, no joysticks,
// no video modes); full screen is GLFW 3's monitor mode at the asked size on the primary monitor.
// GLFW 3's C calls share their names with the GLFW 2 calls defined here, so its header is
// read into a namespace of its own and its calls are made as glfw3::name.
#include <stddef.h>
#include <stdint.h>
#define GLFW_INCLUDE_NONE
namespace glfw3 {
#include <GLFW/glfw3.h>
}

#include "glfw2.h"
#include "glfw2_internal.h"

static struct {
    glfw3::GLFWwindow *window;
} glfw2_window;

static int glfw2_key_to_glfw3(int key)
{
    switch (key) {
    case GLFW_KEY_ESC: return GLFW_KEY_ESCAPE;
    case GLFW_KEY_PAGEUP: return GLFW_KEY_PAGE_UP;
    case GLFW_KEY_PAGEDOWN: return GLFW_KEY_PAGE_DOWN;
    default:
        // GLFW 2 gives printable keys their upper-case character, as GLFW 3 does.
        if (key > 32 && key < 256)
            return key;
        return GLFW_KEY_UNKNOWN;
    }
}

int glfwInit(void)
{
    if (!glfw2.initialized)
        glfw2.initialized = glfw3::glfwInit() ? 1 : 0;
    return glfw2.initialized;
}

void glfwTerminate(void)
{
    if (glfw2.initialized)
        glfw3::glfwTerminate();
    glfw2_window.window = nullptr;
    glfw2.initialized = 0;
    glfw2.opened = 0;
}

int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                   int depthbits, int stencilbits, int mode)
{
    if (!glfw2.initialized || glfw2_window.window)
        return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    glfw3::glfwDefaultWindowHints();
    glfw3::glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfw3::glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfw3::glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfw3::glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfw3::glfwWindowHint(GLFW_RED_BITS, redbits);
    glfw3::glfwWindowHint(GLFW_GREEN_BITS, greenbits);
    glfw3::glfwWindowHint(GLFW_BLUE_BITS, bluebits);
    glfw3::glfwWindowHint(GLFW_ALPHA_BITS, alphabits);
    glfw3::glfwWindowHint(GLFW_DEPTH_BITS, depthbits);
    glfw3::glfwWindowHint(GLFW_STENCIL_BITS, stencilbits);

    glfw3::GLFWmonitor *monitor = mode == GLFW_FULLSCREEN ? glfw3::glfwGetPrimaryMonitor() : nullptr;
    glfw3::GLFWwindow *window = glfw3::glfwCreateWindow(width, height, "", monitor, nullptr);
    if (!window && stencilbits > 8) {
        // Most visuals carry 8 stencil bits at most; the show never uses the stencil buffer.
        glfw3::glfwWindowHint(GLFW_STENCIL_BITS, 8);
        window = glfw3::glfwCreateWindow(width, height, "", monitor, nullptr);
    }
    if (!window)
        return 0;

    glfw3::glfwMakeContextCurrent(window);
    glfw3::glfwSwapInterval(0);
    glfw2_window.window = window;
    glfw2.opened = 1;
    return 1;
}

void glfwSetWindowTitle(const char *title)
{
    if (glfw2_window.window)
        glfw3::glfwSetWindowTitle(glfw2_window.window, title);
}

void glfwSwapBuffers(void)
{
    if (!glfw2_window.window)
        return;
    glfw3::glfwPollEvents();
    if (glfw3::glfwWindowShouldClose(glfw2_window.window))
        glfw2.opened = 0;
    glfw3::glfwSwapBuffers(glfw2_window.window);
}

double glfwGetTime(void)
{
    return glfw2.initialized ? glfw3::glfwGetTime() : 0.0;
}

int glfwGetKey(int key)
{
    int glfw3_key = glfw2_key_to_glfw3(key);
    if (!glfw2_window.window || glfw3_key == GLFW_KEY_UNKNOWN)
        return 0;
    return glfw3::glfwGetKey(glfw2_window.window, glfw3_key) == GLFW_PRESS;
}

int glfwGetWindowParam(int param)
{
    if (param == GLFW_OPENED)
        return glfw2.opened;
    return 0;
}
