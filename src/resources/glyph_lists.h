// The 256 glyph display lists over the font picture's 16x16 cells.
#pragma once

extern unsigned int glyph_list_base;

// Glyph stage of start-up (passed 0).
void build_glyph_lists(unsigned int texture);
