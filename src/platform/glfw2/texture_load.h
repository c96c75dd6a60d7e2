// Internal controls of glfwLoadTexture2D, for tests. Not for the show.
#pragma once

// Non-zero (the default): mipmaps come from GL_SGIS_generate_mipmap when the context offers it.
// Zero: the loader always builds and uploads every level itself.
extern int glfw2_texture_use_generate_mipmap;
