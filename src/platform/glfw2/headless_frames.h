// What the headless backends (headless_egl.cpp, headless_sdl.cpp) share: the virtual clock, the
// key script, the target sized as asked and the frames read back from it (headless_frames.cpp).
// Each backend makes the OpenGL context and calls these around it. Not for the show.
#pragma once

#include "glfw2_internal.h"

// The backend's name in our diagnostics ("EGL", "SDL"), defined by the backend's own file.
extern const char glfw2_headless_backend[];

// At glfwInit: the clock back to 0.
void glfw2_headless_start(void);
// At glfwOpenWindow, with the backend's context current: the target for a width x height
// window, fitted inside the size asked for, and the calls that read frames back. 1 when done;
// 0, reported, when not (the context is then the backend's to delete).
int glfw2_headless_open(int width, int height, Glfw2ProcLoader load);
// At glfwTerminate, once the held frames are flushed and the context is gone: the target and
// its pixel buffers forgotten.
void glfw2_headless_forget(void);
