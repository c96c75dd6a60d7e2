// The floor of the window benchmark (bench/window/run.sh --floor): a window opened as the show's
// window layer opens it (src/platform/glfw2/window_sdl2.cpp), which only clears and swaps. What
// a frame costs there is what the window itself costs, at that size, on that display: the
// clear, the swap and whatever the display server does with the frame. The show's frame costs
// that and its own drawing and present on top.
// Same OpenGL attributes as the show's window (8 bits of red, green and blue, no alpha, depth or
// stencil, double-buffered), same driver choice (VANTREL_VIDEO=wayland|x11, or SDL_VIDEODRIVER),
// same swap interval (VANTREL_SWAP_INTERVAL, 1 when unset), an 800x600 window (-w) or full
// screen at the desktop's mode (the default, as the show's), covering the display by hand
// with a borderless window on X11, whose server here (Xvfb) has no window manager.
// Each frame prints a status line in the show's format, with its own seconds since the start as
// the play time, so that run.sh reads it as it reads the show's; it ends after --seconds
// (default 12), on Esc or when the window is closed.
// usage: window_floor [-w] [--seconds N]
#include <SDL.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

// Whether a Wayland compositor may answer, as the show's window layer asks.
static bool wayland_offered(void)
{
    const char *name = getenv("WAYLAND_DISPLAY");
    if (name && *name)
        return true;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    return access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

static bool init_video(const char *driver)
{
    if (driver)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The show's choice: SDL_VIDEODRIVER as SDL takes it, else VANTREL_VIDEO, else Wayland where
// offered and then X11.
static bool init_video(void)
{
    const char *user = getenv("SDL_VIDEODRIVER");
    if (user && *user)
        return init_video(nullptr);
    const char *forced = getenv("VANTREL_VIDEO");
    if (forced && (strcmp(forced, "wayland") == 0 || strcmp(forced, "x11") == 0))
        return init_video(forced);
    if (wayland_offered() && init_video("wayland"))
        return true;
    return init_video("x11");
}

// The benchmark's X server (Xvfb) has no window manager, so on X11 the floor covers the screen
// by hand, as the show's window layer does there; a Wayland compositor answers full screen.
static bool window_manager_answers(SDL_Window *)
{
    return strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0;
}

static int swap_interval(void)
{
    const char *text = getenv("VANTREL_SWAP_INTERVAL");
    if (!text || !*text)
        return 1;
    char *end;
    long interval = strtol(text, &end, 10);
    return *end || interval < 0 || interval > 100 ? 1 : int(interval);
}

int main(int argc, char **argv)
{
    bool window_mode = false;
    double seconds = 12;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-w") == 0) {
            window_mode = true;
        } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = atof(argv[++i]);
        } else {
            fprintf(stderr, "usage: window_floor [-w] [--seconds N]\n");
            return 2;
        }
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!init_video()) {
        fprintf(stderr, "window_floor: no display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *window = SDL_CreateWindow(
        "window_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
        SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window) {
        fprintf(stderr, "window_floor: no window: %s\n", SDL_GetError());
        return 1;
    }
    if (!window_mode) {
        SDL_Rect bounds;
        if (!window_manager_answers(window)) {
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0) {
                SDL_SetWindowBordered(window, SDL_FALSE);
                SDL_SetWindowPosition(window, bounds.x, bounds.y);
                SDL_SetWindowSize(window, bounds.w, bounds.h);
                SDL_RaiseWindow(window);
            }
        } else if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            fprintf(stderr, "window_floor: no full screen: %s\n", SDL_GetError());
            return 1;
        }
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        fprintf(stderr, "window_floor: no OpenGL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_ShowWindow(window);
    SDL_GL_SetSwapInterval(swap_interval());
    glClearColor(0, 0, 0, 1);

    const Uint64 start = SDL_GetPerformanceCounter();
    const double frequency = double(SDL_GetPerformanceFrequency());
    const int length_ms = int(seconds * 1000);
    bool running = true;
    int width = 0, height = 0;
    while (running) {
        int ms = int(double(SDL_GetPerformanceCounter() - start) * 1000 / frequency);
        if (ms >= length_ms)
            break;
        printf("pos %6d/%6d time %02d:%02d/%02d:%02d cpu %5.02f%%   \r", ms, length_ms,
               ms / 1000 / 60, (ms / 1000) % 60, length_ms / 1000 / 60, (length_ms / 1000) % 60,
               0.0);
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
                (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
                running = false;
        SDL_GL_GetDrawableSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    }
    fprintf(stderr, "window_floor: %dx%d framebuffer\n", width, height);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
