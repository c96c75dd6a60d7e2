// GLFW 2 window backend on SDL2: one window layer for Wayland, X11 and, through SDL, Windows.
// Stands on: SDL 2.26's video (a window with a legacy compatibility-profile OpenGL context with
// framebuffer objects), its events and its high-resolution counter. The show draws into the
// offscreen target (offscreen_target.cpp) at the size it asks for; each swap shows that picture
// fitted to the window's framebuffer, so the window can be resized, maximised or on a scaled
// (HiDPI) screen, where its framebuffer has the screen's own pixels.
// How many pixels draw the picture, and with how many samples, is chosen by renderer
// (target_size.cpp): on a hardware renderer the size it fills, following resizes and changes of
// scale. The pictures' density (picture_density.cpp) follows the largest of those sizes that the
// display the window opens on allows.
// SDL's video driver is chosen once, from the table below: Wayland where a compositor answers
// and has a seat (window_wayland.cpp; SDL 2.26 faults without one), X11 otherwise.
// VANTREL_VIDEO=wayland|x11 forces one; SDL_VIDEODRIVER, when set, is SDL's own choice and is
// left to it, but for Wayland without a seat, which is no display.
// Full screen covers the display at its desktop mode, pointer hidden: the video mode never
// changes. On Wayland a show started full screen is made so, its first frame at the output's
// size: KWin 5.27 keeps a window made at 800x600 and switched at once at 800x600, as it takes
// the first frame after the switch for the size the window wants.
// On an X server without a window manager, where nothing answers a request for full screen, the
// window is made to cover the screen by hand. Swap interval 1 (VANTREL_SWAP_INTERVAL sets
// another, 0 for measuring).
// On Wayland, where the compositor says when frames are shown (wp_presentation), each frame's
// delay from its swap to the screen goes to the play clock (screen_delay.h).
// Keys: a key reads as held while it is down, and a key pressed and released between two swaps
// reads as held until the next swap, so that a short tap always counts. F11 and Alt+Enter belong
// to the desktop, never to the show: at the next swap they switch between the window (its last
// size and place, or 800x600 centred) and full screen.
// On Wayland the window's app id is "vantrel", the desktop entry's name, unless
// SDL_VIDEO_WAYLAND_WMCLASS says otherwise; on X11 it is the window's class.
// Leaves out: everything of GLFW 2 that the show does not call (no callbacks, no joysticks,
// no video modes).
#include <SDL.h>
#include <SDL_syswm.h>

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include "glfw2.h"
#include "glfw2_internal.h"
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
#include "window_wayland.h"
#endif

// The window that a show started full screen gets when it switches to a window.
enum { GLFW2_WINDOW_FIRST_WIDTH = 800, GLFW2_WINDOW_FIRST_HEIGHT = 600 };

static struct {
    SDL_Window *window;
    SDL_GLContext context;
    Uint64 counter_start;  // SDL's counter at glfwInit: glfwGetTime counts from there
    int framebuffer_width;  // the window's framebuffer in pixels, as it stood at the last swap
    int framebuffer_height;
    int design_width;       // the size the show opened, which it composes in
    int design_height;
    Glfw2TargetChoice target;  // how many pixels and samples draw its picture
    bool pressed[SDL_NUM_SCANCODES];  // pressed since the last swap's events
    int switches_asked;               // F11 and Alt+Enter presses since the last swap
    bool full_screen;
    bool by_hand;  // no window manager answers full screen: the window covers the screen itself
    bool never_windowed;  // made full screen: no window size of its own yet
    int window_x, window_y, window_width, window_height;  // the window's place when full screen
    char title[128];  // the title last set
} glfw2_window;

#if !defined(_WIN32)
// Whether a Wayland compositor may answer: asked without one, libwayland says so on stderr.
static bool glfw2_window_wayland_offered(void)
{
    const char *name = getenv("WAYLAND_DISPLAY");
    if (name && *name)
        return true;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    std::string socket = std::string(runtime) + "/wayland-0";
    return access(socket.c_str(), F_OK) == 0;
}
#endif

static bool glfw2_window_always_offered(void) { return true; }

// SDL's video drivers, in the order tried when neither VANTREL_VIDEO nor SDL_VIDEODRIVER chooses:
// the first that is offered and whose display answers is taken. `full_screen_made`: a show
// started full screen has its window made full screen, rather than switched once made.
static const struct {
    const char *name;
    bool (*offered)(void);
    bool full_screen_made;
} glfw2_window_drivers[] = {
#if defined(_WIN32)
    {"windows", glfw2_window_always_offered, false},
#else
    {"wayland", glfw2_window_wayland_offered, true},
    {"x11", glfw2_window_always_offered, false},
#endif
};

// Whether SDL's driver in use makes a full-screen window full screen from the start.
static bool glfw2_window_full_screen_made(void)
{
    const char *current = SDL_GetCurrentVideoDriver();
    for (const auto &driver : glfw2_window_drivers)
        if (current && strcmp(current, driver.name) == 0)
            return driver.full_screen_made;
    return false;
}

static SDL_Scancode glfw2_key_to_scancode(int key)
{
    switch (key) {
    case GLFW_KEY_ESC: return SDL_SCANCODE_ESCAPE;
    case GLFW_KEY_PAGEUP: return SDL_SCANCODE_PAGEUP;
    case GLFW_KEY_PAGEDOWN: return SDL_SCANCODE_PAGEDOWN;
    default:
        // GLFW 2 gives printable keys their upper-case character; SDL's key codes are lower-case.
        if (key > 32 && key < 128)
            return SDL_GetScancodeFromKey(SDL_Keycode(key >= 'A' && key <= 'Z' ? key + 32 : key));
        return SDL_SCANCODE_UNKNOWN;
    }
}

// VANTREL_VIDEO: a driver of the table, or null for none (unset, or a value said and ignored).
static const char *glfw2_window_forced_driver(void)
{
    const char *text = getenv("VANTREL_VIDEO");
    if (!text || !*text)
        return nullptr;
    std::string names;
    for (const auto &driver : glfw2_window_drivers) {
        if (strcmp(text, driver.name) == 0)
            return driver.name;
        names += (names.empty() ? "" : ", ") + std::string(driver.name);
    }
    static bool said;
    if (!said) {
        glfw2_report("SDL", "VANTREL_VIDEO=%s is not one of %s: ignored", text, names.c_str());
        said = true;
    }
    return nullptr;
}

// Why no video driver of the table answered, for the one line that says so.
static const char *glfw2_window_no_display_reason(void)
{
#if !defined(_WIN32)
    const char *x11 = getenv("DISPLAY");
    if ((!x11 || !*x11) && !glfw2_window_wayland_offered())
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
#endif
    return SDL_GetError();
}

// `driver` null: SDL's own choice. A Wayland compositor without a seat is not used (SDL 2.26
// would fault in its start there), and said once when `say`; SDL's error says it too.
static bool glfw2_window_init_driver(const char *driver, bool say)
{
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    const char *named = driver ? driver : getenv("SDL_VIDEODRIVER");
    if (named && strcmp(named, "wayland") == 0 && glfw2_window_wayland_offered() &&
        !glfw2_wayland_has_seat()) {
        SDL_SetError("the compositor offers no seat (wl_seat)");
        static bool said;
        if (say && !said) {
            glfw2_report("SDL", "the Wayland compositor offers no seat (wl_seat): not used");
            said = true;
        }
        return false;
    }
#endif
    if (driver)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

int glfwInit(void)
{
    if (glfw2.initialized)
        return 1;
    // The program handles its own stop signals; the sound layer asks the same.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#if defined(_WIN32)
    // Sizes in points, as on Wayland and macOS: the 800x600 window keeps its size on a scaled
    // monitor, and its framebuffer has the monitor's own pixels (the manifest makes the process
    // per-monitor DPI aware; this asks SDL for the same where the manifest is missing).
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
#else
    // SDL names the window after these when it creates it; the user's own value stands.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "vantrel", 0);
    setenv("SDL_VIDEO_X11_WMCLASS", "vantrel", 0);
#endif

    bool ready = false;
    const char *user_choice = getenv("SDL_VIDEODRIVER");
    if (user_choice && *user_choice) {
        ready = glfw2_window_init_driver(nullptr, true);
    } else if (const char *forced = glfw2_window_forced_driver()) {
        ready = glfw2_window_init_driver(forced, false);
        if (!ready)
            glfw2_report("SDL", "no %s display: %s", forced, SDL_GetError());
    } else {
        for (const auto &driver : glfw2_window_drivers)
            if (driver.offered() && (ready = glfw2_window_init_driver(driver.name, true)))
                break;
        if (!ready)
            glfw2_report("SDL", "no display to show the window on (%s); vantrel-capture renders "
                         "the show without one", glfw2_window_no_display_reason());
    }
    if (!ready)
        return 0;
    glfw2_window.counter_start = SDL_GetPerformanceCounter();
    glfw2.initialized = 1;
    return 1;
}

void glfwTerminate(void)
{
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    glfw2_wayland_feedback_end();
#endif
    if (glfw2_window.context)
        SDL_GL_DeleteContext(glfw2_window.context);
    if (glfw2_window.window)
        SDL_DestroyWindow(glfw2_window.window);
    glfw2_target_close();
    glfw2_gl_forget();
    if (glfw2.initialized)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
        glfw2_report("SDL", "VANTREL_SWAP_INTERVAL=%s is not a count of refreshes: 1 is used",
                     text);
        return 1;
    }
    return int(interval);
}

#if defined(SDL_VIDEO_DRIVER_X11)
static int glfw2_window_x_error(Display *, XErrorEvent *) { return 0; }

// An EWMH window manager names a window of its own on the root window, and on itself.
static bool glfw2_window_x11_manager(Display *display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Window found[2] = {0, 0};
    Window on[2] = {DefaultRootWindow(display), 0};
    for (int i = 0; i < 2; i++) {
        Atom type;
        int format;
        unsigned long count, left;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, on[i], check, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &left, &data) == Success && data && count == 1)
            found[i] = *reinterpret_cast<Window *>(data);
        if (data)
            XFree(data);
        if (!found[i])
            return false;
        if (i == 0)
            on[1] = found[0];
    }
    return found[0] == found[1];
}
#endif

// Whether a window manager will answer a request for full screen. Only a bare X server (no
// window manager, as under Xvfb) does not: Wayland compositors and Windows always do.
static bool glfw2_window_manager_answers(SDL_Window *window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    // A window manager that has gone may leave the name of a window that is no more on the
    // root window: asking that window is an X error, which would end the program uncaught.
    Display *display = info.info.x11.display;
    XSync(display, False);
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(glfw2_window_x_error);
    bool answers = glfw2_window_x11_manager(display);
    XSync(display, False);
    XSetErrorHandler(previous);
    return answers;
#else
    (void)window;
    return true;
#endif
}

static void glfw2_window_cover_display(SDL_Window *window)
{
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0)
        return;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_RaiseWindow(window);
}

// Between the window and full screen at the desktop's mode, which is left as it is. The window
// comes back at the size and place it had; a show that started full screen gets an 800x600
// window in the middle of the display.
static void glfw2_window_switch(void)
{
    SDL_Window *window = glfw2_window.window;
    if (!glfw2_window.full_screen) {
        if (glfw2_window.by_hand) {
            SDL_GetWindowPosition(window, &glfw2_window.window_x, &glfw2_window.window_y);
            SDL_GetWindowSize(window, &glfw2_window.window_width, &glfw2_window.window_height);
            glfw2_window_cover_display(window);
        } else if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            glfw2_report("SDL", "no full screen: %s; the show stays in its window",
                         SDL_GetError());
            return;
        }
        SDL_ShowCursor(SDL_DISABLE);
    } else {
        if (glfw2_window.by_hand) {
            SDL_SetWindowBordered(window, SDL_TRUE);
            SDL_SetWindowSize(window, glfw2_window.window_width, glfw2_window.window_height);
            SDL_SetWindowPosition(window, glfw2_window.window_x, glfw2_window.window_y);
        } else {
            SDL_SetWindowFullscreen(window, 0);
            if (glfw2_window.never_windowed) {
                SDL_SetWindowSize(window, GLFW2_WINDOW_FIRST_WIDTH, GLFW2_WINDOW_FIRST_HEIGHT);
                SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            }
        }
        glfw2_window.never_windowed = false;
        SDL_ShowCursor(SDL_ENABLE);
    }
    glfw2_window.full_screen = !glfw2_window.full_screen;
}

static Glfw2Proc glfw2_window_proc(const char *name)
{
    return reinterpret_cast<Glfw2Proc>(SDL_GL_GetProcAddress(name));
}

// A window that cannot be opened ends the show before it starts: said on standard error and,
// on Windows, where a program started from Explorer has no standard error, in a message box.
static void glfw2_window_refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void glfw2_window_refuse(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    glfw2_report("SDL", "%s", text);
#if defined(_WIN32)
    intptr_t handle = _get_osfhandle(_fileno(stderr));
    if (handle == -1 || handle == -2 || handle == 0)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Vantrel", text, nullptr);
#endif
}

static void glfw2_window_close(void)
{
    SDL_GL_DeleteContext(glfw2_window.context);
    SDL_DestroyWindow(glfw2_window.window);
    glfw2_window.context = nullptr;
    glfw2_window.window = nullptr;
}

// The pictures' density, from the largest size the picture may be drawn at while the show runs:
// where the target follows the framebuffer, the full screen of the display the window is on,
// in its pixels, since a switch to full screen or a maximise may follow.
static void glfw2_window_choose_pictures(void)
{
    const Glfw2TargetSize now = {glfw2_window.design_width, glfw2_window.design_height,
                                 glfw2_target.width, glfw2_target.height, 1};
    int screen_width = 0, screen_height = 0, window_width = 0, window_height = 0;
    SDL_Rect bounds;
    SDL_GetWindowSize(glfw2_window.window, &window_width, &window_height);
    if (window_width > 0 &&
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(glfw2_window.window), &bounds) == 0) {
        // Bounds are in the window's units, points where the display is scaled.
        const double scale = double(glfw2_window.framebuffer_width) / window_width;
        screen_width = int(bounds.w * scale + 0.5);
        screen_height = int(bounds.h * scale + 0.5);
    }
    const Glfw2TargetSize largest =
        glfw2_target_size_largest(glfw2_window.target, now, screen_width, screen_height);
    glfw2.picture_density = glfw2_picture_density_choose(
        largest.width, largest.height, now.design_width, now.design_height,
        getenv("VANTREL_PICTURES"), "SDL");
}

// The bits asked for are those of the offscreen target, which always has what the show asks
// (RGBA8, depth, stencil); the window's own framebuffer only shows the picture, and has no
// alpha, which a compositor would take for the window's opacity.
int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int, int,
                   int, int mode)
{
    if (!glfw2.initialized || glfw2_window.window)
        return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, redbits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, greenbits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, bluebits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Made hidden, so that it is shown only once it is placed: full screen, or covering the
    // screen by hand where no window manager answers.
    bool made_full = mode == GLFW_FULLSCREEN && glfw2_window_full_screen_made();
    SDL_Window *window = SDL_CreateWindow(
        "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN |
            (made_full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window) {
        glfw2_window_refuse("no window: %s", SDL_GetError());
        return 0;
    }
    glfw2_window.window = window;
    glfw2_window.by_hand = !glfw2_window_manager_answers(window);
    if (made_full) {
        glfw2_window.full_screen = true;
        glfw2_window.never_windowed = true;
    } else if (mode == GLFW_FULLSCREEN) {
        if (glfw2_window.by_hand) {
            SDL_GetWindowPosition(window, &glfw2_window.window_x, &glfw2_window.window_y);
            glfw2_window.window_width = GLFW2_WINDOW_FIRST_WIDTH;
            glfw2_window.window_height = GLFW2_WINDOW_FIRST_HEIGHT;
            glfw2_window_cover_display(window);
        } else if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            glfw2_window_refuse("no full screen: %s", SDL_GetError());
            SDL_DestroyWindow(window);
            glfw2_window.window = nullptr;
            return 0;
        }
        glfw2_window.full_screen = true;
    }
    glfw2_window.context = SDL_GL_CreateContext(window);
    if (!glfw2_window.context) {
        glfw2_window_refuse("no OpenGL context: %s", SDL_GetError());
        SDL_DestroyWindow(window);
        glfw2_window.window = nullptr;
        return 0;
    }
    if (!glfw2_gl_load(glfw2_window_proc)) {
        const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        glfw2_window_refuse("the renderer %s (OpenGL %s) has no framebuffer objects, which the "
                            "show draws into: no window. The show needs a graphics driver with "
                            "OpenGL 3.0 or ARB_framebuffer_object.",
                            renderer ? renderer : "?", version ? version : "?");
        glfw2_window_close();
        return 0;
    }
    SDL_ShowWindow(window);
    if (glfw2_window.full_screen)
        SDL_ShowCursor(SDL_DISABLE);

    SDL_GL_GetDrawableSize(window, &glfw2_window.framebuffer_width,
                           &glfw2_window.framebuffer_height);
    glfw2_window.design_width = width;
    glfw2_window.design_height = height;
    glfw2_window.target = glfw2_target_choose(reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                                              getenv("VANTREL_RESOLUTION"), getenv("VANTREL_AA"),
                                              "SDL");
    Glfw2TargetSize size = glfw2_target_size(glfw2_window.target, width, height,
                                             glfw2_window.framebuffer_width,
                                             glfw2_window.framebuffer_height);
    if (!glfw2_target_open_sized(size, GLFW2_TARGET_SHOWN, glfw2_window_proc, "SDL") &&
        !glfw2_target_open(width, height, GLFW2_TARGET_SHOWN, glfw2_window_proc, "SDL")) {
        glfw2_window_close();
        return 0;
    }
    glfw2_window_choose_pictures();
    SDL_GL_SetSwapInterval(glfw2_window_swap_interval());
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    glfw2_wayland_feedback_begin(window);
#endif
    memset(glfw2_window.pressed, 0, sizeof glfw2_window.pressed);
    glfw2_window.switches_asked = 0;
    glfw2_window.title[0] = '\0';
    glfw2.opened = 1;
    return 1;
}

// The show sets its title every frame; the window is told only when it changes (about once a
// second), since on X11 each change is a round of requests to the server.
void glfwSetWindowTitle(const char *title)
{
    if (!glfw2_window.window || strncmp(title, glfw2_window.title, sizeof glfw2_window.title) == 0)
        return;
    strncpy(glfw2_window.title, title, sizeof glfw2_window.title - 1);
    SDL_SetWindowTitle(glfw2_window.window, title);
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
    if (!glfw2_target_open_sized(size, GLFW2_TARGET_SHOWN, glfw2_window_proc, "SDL"))
        glfw2_target_open(glfw2_window.design_width, glfw2_window.design_height,
                          GLFW2_TARGET_SHOWN, glfw2_window_proc, "SDL");
}

static bool glfw2_window_is_switch_key(const SDL_Keysym &key)
{
    return key.sym == SDLK_F11 ||
           ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT));
}

// Presses are kept until the next swap, so that a key pressed and released between two swaps
// still reads as held for one frame. The desktop's switch keys are taken here and never kept.
static void glfw2_window_events(void)
{
    memset(glfw2_window.pressed, 0, sizeof glfw2_window.pressed);
    glfw2_window.switches_asked = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.repeat)
                break;
            if (glfw2_window_is_switch_key(event.key.keysym))
                glfw2_window.switches_asked++;
            else if (event.key.keysym.scancode < SDL_NUM_SCANCODES)
                glfw2_window.pressed[event.key.keysym.scancode] = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                glfw2.opened = 0;
            break;
        case SDL_QUIT:
            glfw2.opened = 0;
            break;
        }
    }
}

void glfwSwapBuffers(void)
{
    if (!glfw2_window.window)
        return;
    glfw2_window_events();
    // Two presses in one frame switch there and back: nothing to do.
    if (glfw2_window.switches_asked % 2)
        glfw2_window_switch();
    // SDL keeps the framebuffer's size from the window's events (resizes, changes of scale), so
    // asking costs nothing.
    SDL_GL_GetDrawableSize(glfw2_window.window, &glfw2_window.framebuffer_width,
                           &glfw2_window.framebuffer_height);
    glfw2_target_present(0, glfw2_window.framebuffer_width, glfw2_window.framebuffer_height);
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    glfw2_wayland_feedback_ask();
    SDL_GL_SwapWindow(glfw2_window.window);
    glfw2_wayland_feedback_swapped();
#else
    SDL_GL_SwapWindow(glfw2_window.window);
#endif
    glfw2_window_follow_framebuffer();
}

double glfwGetTime(void)
{
    if (!glfw2.initialized)
        return 0.0;
    return double(SDL_GetPerformanceCounter() - glfw2_window.counter_start) /
           double(SDL_GetPerformanceFrequency());
}

int glfwGetKey(int key)
{
    SDL_Scancode scancode = glfw2_key_to_scancode(key);
    if (!glfw2_window.window || scancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    return SDL_GetKeyboardState(nullptr)[scancode] || glfw2_window.pressed[scancode];
}

int glfwGetWindowParam(int param)
{
    if (param == GLFW_OPENED)
        return glfw2.opened;
    return 0;
}
