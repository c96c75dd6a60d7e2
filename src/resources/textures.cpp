// Texture stage (to be filled by the picture loader's work).
#include "textures.h"

int load_texture(const char *, unsigned int, int) { return 0; }
void load_textures(void) {}
