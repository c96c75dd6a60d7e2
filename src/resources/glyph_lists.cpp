// Glyph stage (to be filled).
#include "glyph_lists.h"

unsigned int glyph_list_base = 0;
void build_glyph_lists(unsigned int) {}
