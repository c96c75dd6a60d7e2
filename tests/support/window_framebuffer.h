// For the tests of how a window shows the target, on the headless backend's EGL context: a
// framebuffer object of a window's size standing in for the window's own framebuffer, and its
// pixels read back.
#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <vector>

using Pixel = std::array<unsigned char, 3>;

template <typename Proc> Proc gl_proc(const char *name)
{
    return reinterpret_cast<Proc>(eglGetProcAddress(name));
}

// A width x height RGBA8 framebuffer filled with white: a window's framebuffer before its first
// frame.
inline GLuint make_window_framebuffer(int width, int height)
{
    auto gen_framebuffers = gl_proc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bind_framebuffer = gl_proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto gen_renderbuffers = gl_proc<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    auto bind_renderbuffer = gl_proc<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    auto storage = gl_proc<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
    auto attach = gl_proc<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
    GLint target;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    GLuint renderbuffer, framebuffer;
    gen_renderbuffers(1, &renderbuffer);
    bind_renderbuffer(GL_RENDERBUFFER, renderbuffer);
    storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gen_framebuffers(1, &framebuffer);
    bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    bind_framebuffer(GL_FRAMEBUFFER, GLuint(target));
    return framebuffer;
}

inline std::vector<Pixel> read_framebuffer(GLuint framebuffer, int width, int height)
{
    auto bind_framebuffer = gl_proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    GLint target;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    std::vector<Pixel> pixels(std::size_t(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    bind_framebuffer(GL_READ_FRAMEBUFFER, GLuint(target));
    return pixels;
}
