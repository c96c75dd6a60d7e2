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
