// glfwLoadTexture2D: our own TGA loader (placeholder until the loader lands: loads nothing).
#include "glfw2.h"
#include "glfw2_internal.h"

int glfwLoadTexture2D(const char *, int) { return 0; }
