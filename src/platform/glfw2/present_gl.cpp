// Present path "gl": the renderer scales the picture itself, with glBlitFramebuffer (linear
// filtering) after clearing the framebuffer black. What a GPU does for next to nothing; a
// software renderer draws the scaled picture pixel by pixel, which can cost more than the show's
// own drawing (see present_cpu.cpp). Also the exact copy of a picture at its own size.
// Stands on: the target's framebuffer calls (offscreen_target.cpp).
#include <GL/gl.h>

#include "glfw2_internal.h"

static bool glfw2_present_gl_suits(const char *) { return true; }

static void glfw2_present_gl_frame(unsigned int, int width, int height, Glfw2Rect fit)
{
    if (fit.width != width || fit.height != height) {
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
    bool exact = fit.width == glfw2_target.width && fit.height == glfw2_target.height;
    glfw2_gl.blit_framebuffer(0, 0, glfw2_target.width, glfw2_target.height, fit.x, fit.y,
                                  fit.x + fit.width, fit.y + fit.height, GL_COLOR_BUFFER_BIT,
                                  exact ? GL_NEAREST : GL_LINEAR);
}

static void glfw2_present_gl_close(void) {}

const Glfw2PresentPath glfw2_present_gl = {"gl", glfw2_present_gl_suits, glfw2_present_gl_frame,
                                           glfw2_present_gl_close};
