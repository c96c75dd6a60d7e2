// State and helpers that every GLFW 2 backend shares. Not for the show.
#pragma once

#include <cstdarg>

struct Glfw2State {
    int initialized;  // glfwInit succeeded and glfwTerminate has not run since
    int opened;       // a window (or headless target) with a current context is open
};

extern Glfw2State glfw2;

// Our own diagnostics, on standard error, prefixed with the backend's name.
void glfw2_report(const char *backend, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The offscreen target (offscreen_target.cpp): the show's framebuffer in every backend.
typedef void (*Glfw2Proc)(void);
typedef Glfw2Proc (*Glfw2ProcLoader)(const char *name);

// How a target lays its picture out; either way RGBA8 with 24-bit depth and 8-bit stencil.
enum Glfw2TargetLayout {
    GLFW2_TARGET_READ_BACK,  // rows bottom-up, as glReadPixels gives them
    GLFW2_TARGET_SHOWN,      // as a window's framebuffer, where the driver allows: for showing
};

// Makes a width x height target in the current context and binds it for drawing and reading,
// with the viewport covering it. 1 when done; 0, with a report under `backend`, when not.
int glfw2_target_open(int width, int height, Glfw2TargetLayout layout, Glfw2ProcLoader load,
                      const char *backend);
// Forgets the target; its names go with the context.
void glfw2_target_close(void);

struct Glfw2Rect {
    int x, y, width, height;  // from the bottom-left corner, in pixels
};
// The largest picture_width x picture_height rectangle, same shape, centred in width x height.
Glfw2Rect glfw2_target_fit(int picture_width, int picture_height, int width, int height);

// Shows the target's picture in framebuffer `destination` (0: the window's own) of width x
// height pixels: fitted, black around it, filtered when scaled and copied exactly when not.
// The target stays bound for the show, and the show's state as it was.
void glfw2_target_present(unsigned int destination, int width, int height);
