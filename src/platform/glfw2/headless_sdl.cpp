// GLFW 2 headless backend on SDL2, for systems without EGL (Windows).
// Stands on: SDL's video subsystem and a hidden window of the show's size, made only for its
// OpenGL context (wgl on Windows); the show draws into the offscreen target, and the frames are
// read back from the target, never from the window, which is never shown nor swapped. The
// clock, the keys, the target's size and the frames read back are headless_frames.cpp's.
// Leaves out: the window's events, real time and a real keyboard.
#include <SDL.h>

#include "glfw2.h"
#include "headless.h"
#include "headless_frames.h"

const char glfw2_headless_backend[] = "SDL";

static struct {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
} glfw2_sdl;

int glfwInit(void)
{
    if (glfw2.initialized)
        return 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        glfw2_report("SDL", "no video: %s", SDL_GetError());
        return 0;
    }
    glfw2_headless_start();
    glfw2.initialized = 1;
    return 1;
}

static void glfw2_sdl_close(void)
{
    if (glfw2_sdl.context)
        SDL_GL_DeleteContext(glfw2_sdl.context);
    if (glfw2_sdl.window)
        SDL_DestroyWindow(glfw2_sdl.window);
    glfw2_sdl.context = nullptr;
    glfw2_sdl.window = nullptr;
}

void glfwTerminate(void)
{
    if (!glfw2.initialized)
        return;
    glfw2_headless_flush_frames();
    glfw2_sdl_close();
    glfw2_headless_forget();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    glfw2.initialized = 0;
    glfw2.opened = 0;
}

static Glfw2Proc glfw2_sdl_proc(const char *name)
{
    return reinterpret_cast<Glfw2Proc>(SDL_GL_GetProcAddress(name));
}

// The target is always RGBA8 with 24-bit depth and 8-bit stencil, whatever bits are asked for;
// the hidden window's own framebuffer is the smallest the driver gives.
int glfwOpenWindow(int width, int height, int, int, int, int, int, int, int mode)
{
    if (!glfw2.initialized || glfw2.opened || width <= 0 || height <= 0)
        return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    glfw2_sdl.window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!glfw2_sdl.window) {
        glfw2_report("SDL", "no hidden window for an OpenGL context: %s", SDL_GetError());
        return 0;
    }
    glfw2_sdl.context = SDL_GL_CreateContext(glfw2_sdl.window);
    if (!glfw2_sdl.context) {
        glfw2_report("SDL", "no OpenGL context: %s", SDL_GetError());
        glfw2_sdl_close();
        return 0;
    }
    // The show's own swaps are the virtual clock's: the window's are never asked to wait.
    SDL_GL_SetSwapInterval(0);
    if (!glfw2_headless_open(width, height, glfw2_sdl_proc)) {
        glfw2_sdl_close();
        return 0;
    }
    glfw2.opened = 1;
    return 1;
}
