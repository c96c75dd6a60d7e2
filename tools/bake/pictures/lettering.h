// Lettering through FreeType: words as coverage masks, and the font picture's glyph grid.
// Every size, place and advance is that of density 1, where the glyphs are hinted; at a higher
// density each glyph is that same hinted outline drawn `density` times as large, so that the
// denser lettering is the same lettering with finer edges.
#pragma once
#include "canvas.h"

// The DejaVu faces from Debian's fonts-dejavu-core.
#define FONT_MONO_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
#define FONT_SANS_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#define FONT_SANS "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

// The text set on one line, tracking pixels between letters, with a margin of pad pixels on
// every side for glows. Empty mask when the font cannot be read.
Mask lettering_line(const char *font_path, const char *text, int pixel_size, int tracking, int pad, int density);

// 16 x 16 cells of cell pixels: byte c in column c mod 16, row c div 16 from the top,
// printable ASCII only. Empty mask when the font cannot be read.
Mask lettering_grid(const char *font_path, int cell, int pixel_size, int density);

// One glyph by code point, turned by angle radians (counter-clockwise as seen), centred in a
// square mask of the given side. Empty mask when the font or the glyph cannot be had.
Mask lettering_glyph(const char *font_path, unsigned long code_point, int pixel_size, float angle, int side,
                     int density);
