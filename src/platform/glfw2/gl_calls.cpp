// The one table of the OpenGL calls beyond 1.1 that the window layer makes. Windows'
// opengl32.dll exports OpenGL 1.1 alone: every later call is reached only through the context's
// procedure loader (wglGetProcAddress beneath SDL, eglGetProcAddress headless), so each backend
// fills this table once its context is current, and no other code looks a call up. A renderer
// without framebuffer objects (Windows' own "GDI Generic" 1.1, a virtual machine without a
// driver) leaves it empty, and no window can be opened there.
// Stands on: OpenGL 3.0 or ARB_framebuffer_object, which name the calls the same. Leaves out:
// EXT_framebuffer_object alone, whose calls carry other names.
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "glfw2_internal.h"

Glfw2GlCalls glfw2_gl;

// Whether the current context names `name` among its extensions.
static bool glfw2_gl_has_extension(const char *name)
{
    const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    std::size_t length = strlen(name);
    for (const char *at = list; at && (at = strstr(at, name)); at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

// Whether the current context's version or extensions promise framebuffer objects.
static bool glfw2_gl_renderer_has_framebuffer_objects(void)
{
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    return (version && atoi(version) >= 3) || glfw2_gl_has_extension("GL_ARB_framebuffer_object");
}

// Some Windows drivers answer a name they lack with 1, 2, 3 or -1 instead of null: none there.
template <typename Call>
static bool glfw2_gl_find(Call *call, Glfw2ProcLoader load, const char *name)
{
    Glfw2Proc proc = load(name);
    intptr_t value = reinterpret_cast<intptr_t>(proc);
    *call = value >= -1 && value <= 3 ? nullptr : reinterpret_cast<Call>(proc);
    return *call != nullptr;
}

bool glfw2_gl_load(Glfw2ProcLoader load)
{
    glfw2_gl = {};
    if (!glfw2_gl_renderer_has_framebuffer_objects())
        return false;
    Glfw2GlCalls calls = {};
    bool found = true;
    found &= glfw2_gl_find(&calls.gen_framebuffers, load, "glGenFramebuffers");
    found &= glfw2_gl_find(&calls.delete_framebuffers, load, "glDeleteFramebuffers");
    found &= glfw2_gl_find(&calls.bind_framebuffer, load, "glBindFramebuffer");
    found &= glfw2_gl_find(&calls.framebuffer_texture_2d, load, "glFramebufferTexture2D");
    found &= glfw2_gl_find(&calls.framebuffer_renderbuffer, load, "glFramebufferRenderbuffer");
    found &= glfw2_gl_find(&calls.check_framebuffer_status, load, "glCheckFramebufferStatus");
    found &= glfw2_gl_find(&calls.gen_renderbuffers, load, "glGenRenderbuffers");
    found &= glfw2_gl_find(&calls.delete_renderbuffers, load, "glDeleteRenderbuffers");
    found &= glfw2_gl_find(&calls.bind_renderbuffer, load, "glBindRenderbuffer");
    found &= glfw2_gl_find(&calls.renderbuffer_storage, load, "glRenderbufferStorage");
    found &= glfw2_gl_find(&calls.blit_framebuffer, load, "glBlitFramebuffer");
    if (!found)
        return false;
    // Those the layer can do without: multisampling, the flip, reading back ahead.
    glfw2_gl_find(&calls.renderbuffer_storage_multisample, load,
                  "glRenderbufferStorageMultisample");
    if (glfw2_gl_has_extension("GL_MESA_framebuffer_flip_y"))
        glfw2_gl_find(&calls.framebuffer_parameteri, load, "glFramebufferParameteri");
    glfw2_gl_find(&calls.gen_buffers, load, "glGenBuffers");
    glfw2_gl_find(&calls.delete_buffers, load, "glDeleteBuffers");
    glfw2_gl_find(&calls.bind_buffer, load, "glBindBuffer");
    glfw2_gl_find(&calls.buffer_data, load, "glBufferData");
    glfw2_gl_find(&calls.map_buffer_range, load, "glMapBufferRange");
    glfw2_gl_find(&calls.unmap_buffer, load, "glUnmapBuffer");
    calls.framebuffer_objects = true;
    glfw2_gl = calls;
    return true;
}

void glfw2_gl_forget(void) { glfw2_gl = {}; }
