// The GLFW 2 interface that the show calls, with GLFW 2's values and meanings.
// Two backends stand behind it, chosen at link time: an SDL2 window on Wayland or X11 (window_sdl2.cpp) and a
// headless EGL context with a virtual clock (headless_egl.cpp, controlled through headless.h).
#pragma once

#define GLFW_WINDOW     0x00010001
#define GLFW_FULLSCREEN 0x00010002

#define GLFW_OPENED 0x00020001

#define GLFW_KEY_ESC      257
#define GLFW_KEY_PAGEUP   298
#define GLFW_KEY_PAGEDOWN 299

#define GLFW_BUILD_MIPMAPS_BIT 0x00000004
#define GLFW_ALPHA_MAP_BIT     0x00000008

int glfwInit(void);
void glfwTerminate(void);
int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                   int depthbits, int stencilbits, int mode);
void glfwSetWindowTitle(const char *title);
// Processes pending window events first, then shows the back buffer.
void glfwSwapBuffers(void);
double glfwGetTime(void);
// Non-zero while the key is held down.
int glfwGetKey(int key);
int glfwGetWindowParam(int param);
// Loads a TGA picture into the bound GL_TEXTURE_2D; 1 when loaded, 0 when not.
int glfwLoadTexture2D(const char *name, int flags);

// Beyond GLFW 2: the picture may be drawn with more pixels than the size glfwOpenWindow was given
// (a sharper picture on a large screen or in a capture). The show keeps composing in that size,
// its design space, and gives every box in its pixels through these, which place it on the
// pixels that draw it. Each edge is rounded to the nearest pixel, not each size, so that boxes
// that meet in design pixels meet exactly. At 1:1 they are glViewport and glScissor.
void glfw2_viewport(int x, int y, int width, int height);
void glfw2_scissor(int x, int y, int width, int height);
// The design coordinate of the pixel edge that glfw2_scissor puts at x (or y): a primitive
// drawn up to it covers exactly the pixels of a box that ends at x. At 1:1, x itself.
float glfw2_pixel_edge_x(int x);
float glfw2_pixel_edge_y(int y);

// Beyond GLFW 2: the pictures that glfwLoadTexture2D is about to be asked for, in that order,
// with these flags. From now on they are read and decoded on helper threads, a few ahead of the
// loads, so that each load then only uploads its picture; a load of another name, or out of
// order, stops that and works as it always does. Call it once the window is open.
void glfw2_preload_textures(const char *const *names, int count, int flags);
