// GLFW 2 window backend on GLFW 3.
// Stands on: GLFW 3 (X11 or Wayland), a legacy compatibility-profile OpenGL context with
// framebuffer objects. The show draws into the offscreen target (offscreen_target.cpp) at the
// size it asks for; each swap shows that picture fitted to the window's framebuffer, so the
// window can be resized, maximised or on a scaled (HiDPI) screen.
// How many pixels draw the picture, and with how many samples, is chosen by renderer
// (target_size.cpp): on a hardware renderer the size it fills, following resizes.
// Full screen covers the primary monitor at its current desktop mode, pointer hidden: the video
// mode never changes. Swap interval 1 (VANTREL_SWAP_INTERVAL sets another, 0 for measuring).
// Keys: a key reads as held while it is down, and a key pressed and released between two swaps
// reads as held until the next swap, so that a short tap always counts. F11 and Alt+Enter belong
// to the desktop, never to the show: at the next swap they switch between the window (its last
// size and place, or 800x600 centred) and full screen.
// Leaves out: everything of GLFW 2 that the show does not call (no callbacks, no joysticks,
// no video modes).
// GLFW 3's C calls share their names with the GLFW 2 calls defined here, so its header is
// read into a namespace of its own and its calls are made as glfw3::name.
#include <stddef.h>
#include <stdint.h>
#define GLFW_INCLUDE_NONE
namespace glfw3 {
#include <GLFW/glfw3.h>
}

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "glfw2.h"
#include "glfw2_internal.h"

// The window that a show started full screen gets when it switches to a window.
enum { GLFW2_WINDOW_FIRST_WIDTH = 800, GLFW2_WINDOW_FIRST_HEIGHT = 600 };

static struct {
    glfw3::GLFWwindow *window;
    int framebuffer_width;  // the window's framebuffer in pixels, as its last event gave it
    int framebuffer_height;
    int design_width;       // the size the show opened, which it composes in
    int design_height;
    Glfw2TargetChoice target;  // how many pixels and samples draw its picture
    bool pressed[GLFW_KEY_LAST + 1];  // pressed since the last swap's events, by GLFW 3 key
    int switches_asked;               // F11 and Alt+Enter presses since the last swap
    bool placed;                      // the window's place below was kept when it went full screen
    int window_x, window_y, window_width, window_height;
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
    glfw2_target_close();
    glfw2_window = {};
    glfw2.initialized = 0;
    glfw2.opened = 0;
}

// VANTREL_SWAP_INTERVAL, a count of screen refreshes per swap; 1 when unset or not a count.
static int glfw2_window_swap_interval(void)
{
    const char *text = getenv("VANTREL_SWAP_INTERVAL");
    if (!text || !*text)
        return 1;
    char *end;
    long interval = strtol(text, &end, 10);
    if (*end || interval < 0 || interval > 100) {
        glfw2_report("GLFW", "VANTREL_SWAP_INTERVAL=%s is not a count of refreshes: 1 is used",
                     text);
        return 1;
    }
    return int(interval);
}

// Kept from the window's events rather than asked at each swap, which would wait on the server.
static void glfw2_window_framebuffer_resized(glfw3::GLFWwindow *, int width, int height)
{
    glfw2_window.framebuffer_width = width;
    glfw2_window.framebuffer_height = height;
}

static bool glfw2_window_is_switch_key(int key, int mods)
{
    return key == GLFW_KEY_F11 ||
           ((key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) && (mods & GLFW_MOD_ALT));
}

// Presses are kept until the next swap, so that a key pressed and released between two swaps
// still reads as held for one frame. The desktop's switch keys are taken here and never kept.
static void glfw2_window_key(glfw3::GLFWwindow *, int key, int, int action, int mods)
{
    if (action != GLFW_PRESS)
        return;
    if (glfw2_window_is_switch_key(key, mods))
        glfw2_window.switches_asked++;
    else if (key >= 0 && key <= GLFW_KEY_LAST)
        glfw2_window.pressed[key] = true;
}

static void glfw2_window_watch_keys(glfw3::GLFWwindow *window)
{
    memset(glfw2_window.pressed, 0, sizeof glfw2_window.pressed);
    glfw2_window.switches_asked = 0;
    glfw3::glfwSetKeyCallback(window, glfw2_window_key);
}

// Between the window and full screen on the primary monitor at its desktop mode, which is left
// as it is. The window comes back at the size and place it had; a show that started full
// screen gets an 800x600 window in the middle of the monitor.
static void glfw2_window_switch(void)
{
    glfw3::GLFWwindow *window = glfw2_window.window;
    glfw3::GLFWmonitor *monitor = glfw3::glfwGetWindowMonitor(window);
    if (!monitor) {
        monitor = glfw3::glfwGetPrimaryMonitor();
        const glfw3::GLFWvidmode *desktop = monitor ? glfw3::glfwGetVideoMode(monitor) : nullptr;
        if (!desktop) {
            glfw2_report("GLFW", "no monitor to cover: the show stays in its window");
            return;
        }
        glfw3::glfwGetWindowPos(window, &glfw2_window.window_x, &glfw2_window.window_y);
        glfw3::glfwGetWindowSize(window, &glfw2_window.window_width,
                                 &glfw2_window.window_height);
        glfw2_window.placed = true;
        glfw3::glfwSetWindowMonitor(window, monitor, 0, 0, desktop->width, desktop->height,
                                    desktop->refreshRate);
        glfw3::glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    } else {
        if (!glfw2_window.placed) {
            const glfw3::GLFWvidmode *desktop = glfw3::glfwGetVideoMode(monitor);
            int monitor_x = 0, monitor_y = 0;
            glfw3::glfwGetMonitorPos(monitor, &monitor_x, &monitor_y);
            int spare_width = desktop ? desktop->width - GLFW2_WINDOW_FIRST_WIDTH : 0;
            int spare_height = desktop ? desktop->height - GLFW2_WINDOW_FIRST_HEIGHT : 0;
            glfw2_window.window_x = monitor_x + std::max(spare_width, 0) / 2;
            glfw2_window.window_y = monitor_y + std::max(spare_height, 0) / 2;
            glfw2_window.window_width = GLFW2_WINDOW_FIRST_WIDTH;
            glfw2_window.window_height = GLFW2_WINDOW_FIRST_HEIGHT;
            glfw2_window.placed = true;
        }
        glfw3::glfwSetWindowMonitor(window, nullptr, glfw2_window.window_x, glfw2_window.window_y,
                                    glfw2_window.window_width, glfw2_window.window_height,
                                    GLFW_DONT_CARE);
        glfw3::glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
    // The size event may come later (or, from a window manager, not at all when the size is
    // unchanged): the next picture is fitted to the framebuffer as it stands now.
    glfw3::glfwGetFramebufferSize(window, &glfw2_window.framebuffer_width,
                                  &glfw2_window.framebuffer_height);
}

static bool glfw2_window_has_framebuffer_objects(glfw3::GLFWwindow *window)
{
    return glfw3::glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR) >= 3 ||
           glfw3::glfwExtensionSupported("GL_ARB_framebuffer_object");
}

// The bits asked for are those of the offscreen target, which always has what the show asks
// (RGBA8, depth, stencil); the window's own framebuffer only shows the picture.
int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int, int,
                   int, int mode)
{
    if (!glfw2.initialized || glfw2_window.window)
        return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    glfw3::glfwDefaultWindowHints();
    glfw3::glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfw3::glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfw3::glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfw3::glfwWindowHint(GLFW_RED_BITS, redbits);
    glfw3::glfwWindowHint(GLFW_GREEN_BITS, greenbits);
    glfw3::glfwWindowHint(GLFW_BLUE_BITS, bluebits);
    glfw3::glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfw3::glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfw3::glfwWindowHint(GLFW_STENCIL_BITS, 0);

    glfw3::GLFWmonitor *monitor = nullptr;
    int window_width = width;
    int window_height = height;
    if (mode == GLFW_FULLSCREEN) {
        monitor = glfw3::glfwGetPrimaryMonitor();
        const glfw3::GLFWvidmode *desktop = monitor ? glfw3::glfwGetVideoMode(monitor) : nullptr;
        if (!desktop) {
            glfw2_report("GLFW", "no monitor to cover");
            return 0;
        }
        // Asked for exactly the current mode, GLFW covers the monitor without switching modes.
        glfw3::glfwWindowHint(GLFW_RED_BITS, desktop->redBits);
        glfw3::glfwWindowHint(GLFW_GREEN_BITS, desktop->greenBits);
        glfw3::glfwWindowHint(GLFW_BLUE_BITS, desktop->blueBits);
        glfw3::glfwWindowHint(GLFW_REFRESH_RATE, desktop->refreshRate);
        window_width = desktop->width;
        window_height = desktop->height;
    } else {
        glfw3::glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    }

    glfw3::GLFWwindow *window =
        glfw3::glfwCreateWindow(window_width, window_height, "", monitor, nullptr);
    if (!window)
        return 0;
    glfw3::glfwMakeContextCurrent(window);
    if (!glfw2_window_has_framebuffer_objects(window)) {
        glfw2_report("GLFW", "the context offers no framebuffer objects");
        glfw3::glfwDestroyWindow(window);
        return 0;
    }
    glfw3::glfwGetFramebufferSize(window, &glfw2_window.framebuffer_width,
                                  &glfw2_window.framebuffer_height);
    glfw2_window.design_width = width;
    glfw2_window.design_height = height;
    glfw2_window.target = glfw2_target_choose(reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                                              getenv("VANTREL_RESOLUTION"), getenv("VANTREL_AA"),
                                              "GLFW");
    Glfw2TargetSize size = glfw2_target_size(glfw2_window.target, width, height,
                                             glfw2_window.framebuffer_width,
                                             glfw2_window.framebuffer_height);
    if (!glfw2_target_open_sized(size, GLFW2_TARGET_SHOWN, glfw3::glfwGetProcAddress, "GLFW") &&
        !glfw2_target_open(width, height, GLFW2_TARGET_SHOWN, glfw3::glfwGetProcAddress,
                           "GLFW")) {
        glfw3::glfwDestroyWindow(window);
        return 0;
    }
    if (monitor)
        glfw3::glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    glfw3::glfwSwapInterval(glfw2_window_swap_interval());
    glfw3::glfwSetFramebufferSizeCallback(window, glfw2_window_framebuffer_resized);
    glfw2_window_watch_keys(window);
    glfw2_window.window = window;
    glfw2.opened = 1;
    return 1;
}

void glfwSetWindowTitle(const char *title)
{
    if (glfw2_window.window)
        glfw3::glfwSetWindowTitle(glfw2_window.window, title);
}

// A target drawn at the size its picture fills follows the framebuffer: the next frame is
// drawn at the new size. One that cannot be made there keeps the window's own size.
static void glfw2_window_follow_framebuffer(void)
{
    if (!glfw2_window.target.fit)
        return;
    Glfw2TargetSize size = glfw2_target_size(glfw2_window.target, glfw2_window.design_width,
                                             glfw2_window.design_height,
                                             glfw2_window.framebuffer_width,
                                             glfw2_window.framebuffer_height);
    if (size.width == glfw2_target.width && size.height == glfw2_target.height)
        return;
    glfw2_target_delete();
    if (!glfw2_target_open_sized(size, GLFW2_TARGET_SHOWN, glfw3::glfwGetProcAddress, "GLFW"))
        glfw2_target_open(glfw2_window.design_width, glfw2_window.design_height,
                          GLFW2_TARGET_SHOWN, glfw3::glfwGetProcAddress, "GLFW");
}

void glfwSwapBuffers(void)
{
    if (!glfw2_window.window)
        return;
    memset(glfw2_window.pressed, 0, sizeof glfw2_window.pressed);
    glfw2_window.switches_asked = 0;
    glfw3::glfwPollEvents();
    // Two presses in one frame switch there and back: nothing to do.
    if (glfw2_window.switches_asked % 2)
        glfw2_window_switch();
    if (glfw3::glfwWindowShouldClose(glfw2_window.window))
        glfw2.opened = 0;
    glfw2_target_present(0, glfw2_window.framebuffer_width, glfw2_window.framebuffer_height);
    glfw3::glfwSwapBuffers(glfw2_window.window);
    glfw2_window_follow_framebuffer();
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
    return glfw3::glfwGetKey(glfw2_window.window, glfw3_key) == GLFW_PRESS ||
           glfw2_window.pressed[glfw3_key];
}

int glfwGetWindowParam(int param)
{
    if (param == GLFW_OPENED)
        return glfw2.opened;
    return 0;
}
