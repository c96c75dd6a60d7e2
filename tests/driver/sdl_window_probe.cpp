// Test helper that stands for the show in the tests of the Wayland rig itself: an SDL 2 window
// with an OpenGL context, 800x600, titled "_Vantrel_ (probe)", drawing a picture with detail
// down to single pixels (rings that get finer outwards, on a noise of one grey level) across its
// whole framebuffer, so that a screenshot tells whether the compositor showed it pixel for
// pixel. It prints "drawable W H window W H full F" whenever its framebuffer's or window's size
// or its full-screen state changes, and "key down|up NAME mods M" for each key (M "alt" when
// Alt is down, else "none"). F11 and Alt+Enter switch full screen on the desktop's mode;
// Esc and a close request end it with status 0.
//   sdl_window_probe [--low-dpi] [--full]
// --low-dpi leaves out SDL_WINDOW_ALLOW_HIGHDPI: on a scaled output the framebuffer keeps the
// window's size and the compositor scales it up. SDL_VIDEODRIVER picks the video driver.
// Stands on: SDL 2, OpenGL 1.1 (glDrawPixels).
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static std::vector<unsigned char> probe_pattern(int width, int height)
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    unsigned noise = 12345;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            double dx = (x - width / 2.0) / height, dy = (y - height / 2.0) / height;
            double ring = 0.5 + 0.5 * std::cos(1200.0 * (dx * dx + dy * dy));
            noise = noise * 1103515245u + 12345u;
            unsigned char *p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = (unsigned char)(40 + 170 * ring + ((noise >> 16) & 1));
            p[1] = (unsigned char)(30 + 120 * (1 - ring) + ((noise >> 17) & 1));
            p[2] = (unsigned char)(60 + (x * 80 / width));
        }
    return pixels;
}

int main(int argc, char **argv)
{
    bool low_dpi = false, full = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--low-dpi") == 0)
            low_dpi = true;
        else if (strcmp(argv[i], "--full") == 0)
            full = true;
        else {
            fprintf(stderr, "usage: sdl_window_probe [--low-dpi] [--full]\n");
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "sdl_window_probe: %s\n", SDL_GetError());
        return 1;
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    if (!low_dpi)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (full)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window *window = SDL_CreateWindow("_Vantrel_ (probe)", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 800, 600, flags);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "sdl_window_probe: %s\n", SDL_GetError());
        return 1;
    }
    printf("video driver %s\n", SDL_GetCurrentVideoDriver());
    SDL_GL_SetSwapInterval(1);

    int shown[5] = {-1, -1, -1, -1, -1};
    std::vector<unsigned char> pattern;
    for (bool running = true; running;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT)
                running = false;
            if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
                continue;
            SDL_Keycode key = event.key.keysym.sym;
            bool alt = event.key.keysym.mod & KMOD_ALT;
            printf("key %s %s mods %s\n", event.type == SDL_KEYDOWN ? "down" : "up",
                   SDL_GetKeyName(key), alt ? "alt" : "none");
            if (event.type != SDL_KEYDOWN || event.key.repeat)
                continue;
            if (key == SDLK_ESCAPE)
                running = false;
            if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)))
                SDL_SetWindowFullscreen(window, (SDL_GetWindowFlags(window) &
                                                 SDL_WINDOW_FULLSCREEN_DESKTOP) ?
                                                    0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        int now[5];
        SDL_GL_GetDrawableSize(window, &now[0], &now[1]);
        SDL_GetWindowSize(window, &now[2], &now[3]);
        now[4] = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
        if (memcmp(now, shown, sizeof now) != 0) {
            printf("drawable %d %d window %d %d full %d\n", now[0], now[1], now[2], now[3],
                   now[4]);
            memcpy(shown, now, sizeof now);
            pattern = probe_pattern(now[0], now[1]);
        }
        glViewport(0, 0, now[0], now[1]);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glRasterPos2f(-1, -1);
        glDrawPixels(now[0], now[1], GL_RGB, GL_UNSIGNED_BYTE, pattern.data());
        SDL_GL_SwapWindow(window);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
