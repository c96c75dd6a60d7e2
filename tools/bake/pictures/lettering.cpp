/*
 * Turns characters into coverage masks by way of the face's single glyph slot. Each public
 * function opens its own library and face, sizes a zeroed mask, then renders one character at a
 * time and blits it before the next load overwrites the slot. Pens and line metrics are reckoned
 * in whole pixels of density 1 and multiplied by the density only as they are handed to the blit.
 * A character that fails to render is skipped, leaving the rest of the mask intact.
 */
#include "lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>

// On success the caller owns both handles and releases the face before the library; on nullptr
// nothing is left to release.
static FT_Face lettering_open(FT_Library *library, const char *font_path, int pixel_size) {
  if (FT_Init_FreeType(library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(*library, font_path, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixel_size) != 0) {
    std::fprintf(stderr, "bake: cannot read the font %s\n", font_path);
    // Closing the library also frees a face that opened but refused the size.
    FT_Done_FreeType(*library);
    return nullptr;
  }
  return face;
}

// Where a glyph's bitmap lies from its pen, as FreeType renders it.
struct GlyphBox {
  int left, top, width, rows;
};

// Loads a glyph hinted at the face's size and renders it `density` times as large, scaled about
// its pen; `box`, when given, gets the bitmap's place and size at density 1. False when the
// glyph cannot be had.
static bool lettering_render(FT_Face face, FT_ULong code_point, int density, GlyphBox *box) {
  // A transform set on the face is applied during this load, after hinting, so a turned glyph
  // arrives here already turned.
  if (FT_Load_Char(face, code_point, FT_LOAD_DEFAULT) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  // The box is measured on a copy, since rendering the slot itself would use up the outline that
  // is scaled below.
  if (box) {
    FT_Glyph glyph;
    if (FT_Get_Glyph(slot, &glyph) != 0) return false;
    // The final 1 frees the outline copy once the bitmap replaces it; on failure the copy is still
    // ours to free.
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
      FT_Done_Glyph(glyph);
      return false;
    }
    const FT_BitmapGlyph bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
    *box = GlyphBox{bitmap->left, bitmap->top, static_cast<int>(bitmap->bitmap.width),
                    static_cast<int>(bitmap->bitmap.rows)};
    FT_Done_Glyph(glyph);
  }
  // Only the outline grows, by a 16.16 factor (density 4 is 4 << 16); the slot's advance stays
  // that of density 1, which the callers rely on.
  if (density > 1 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Matrix scale = {static_cast<FT_Fixed>(density) << 16, 0, 0, static_cast<FT_Fixed>(density) << 16};
    FT_Outline_Transform(&slot->outline, &scale);
  }
  return FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0;
}

// Copies the rendered glyph bitmap into the mask with its pen at (pen_x, baseline).
static void lettering_blit(Mask &mask, FT_GlyphSlot slot, int pen_x, int baseline) {
  const FT_Bitmap &bm = slot->bitmap;
  for (unsigned row = 0; row < bm.rows; ++row) {
    for (unsigned col = 0; col < bm.width; ++col) {
      int x = pen_x + slot->bitmap_left + static_cast<int>(col);
      // bitmap_top counts upwards from the baseline while mask rows run down: baseline 20 and top
      // 14 put the first row at 6.
      int y = baseline - slot->bitmap_top + static_cast<int>(row);
      if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) continue;
      float v = bm.buffer[row * bm.pitch + col] / 255.0f;
      float &dst = mask.values[static_cast<size_t>(y) * mask.width + x];
      // Keeping the larger value lets neighbouring glyph boxes overlap without one's blank texels
      // erasing the other's ink.
      if (v > dst) dst = v;
    }
  }
}

Mask lettering_line(const char *font_path, const char *text, int pixel_size, int tracking, int pad, int density) {
  Mask mask;
  FT_Library library;
  FT_Face face = lettering_open(&library, font_path, pixel_size);
  if (!face) return mask;
  const size_t n = std::strlen(text);
  int advance = 0;
  for (size_t i = 0; i < n; ++i) {
    // Each byte is looked up as a character by itself, so UTF-8 sequences are not joined; the cast
    // keeps bytes above 127 from turning negative.
    if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_DEFAULT) != 0) continue;
    // Advances are in 26.6 fixed point, so 640 >> 6 is 10 pixels.
    advance += static_cast<int>(face->glyph->advance.x >> 6) + (i + 1 < n ? tracking : 0);
  }
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  // The descender is negative below the baseline and is negated before the shift, giving a
  // positive depth.
  const int descent = static_cast<int>(-face->size->metrics.descender >> 6);
  mask.width = (advance + 2 * pad) * density;
  mask.height = (ascent + descent + 2 * pad) * density;
  mask.values.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
  int pen = pad;
  for (size_t i = 0; i < n; ++i) {
    if (!lettering_render(face, static_cast<unsigned char>(text[i]), density, nullptr)) continue;
    lettering_blit(mask, face->glyph, pen * density, (pad + ascent) * density);
    pen += static_cast<int>(face->glyph->advance.x >> 6) + tracking;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return mask;
}

Mask lettering_grid(const char *font_path, int cell, int pixel_size, int density) {
  Mask mask;
  FT_Library library;
  FT_Face face = lettering_open(&library, font_path, pixel_size);
  if (!face) return mask;
  const int side = cell * density;
  mask.width = mask.height = 16 * side;
  mask.values.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  const int descent = static_cast<int>(-face->size->metrics.descender >> 6);
  // Centre the line box in the cell.
  const int baseline_in_cell = (cell - (ascent + descent)) / 2 + ascent;
  // Codes outside 33 to 126, the space among them, keep blank cells; 'A', 65, lands in column 1,
  // row 4.
  for (int c = 33; c < 127; ++c) {
    if (!lettering_render(face, static_cast<FT_ULong>(c), density, nullptr)) continue;
    const int glyph_advance = static_cast<int>(face->glyph->advance.x >> 6);
    const int col = c % 16, row = c / 16;
    const int pen = col * cell + (cell - glyph_advance) / 2;
    // Clip each glyph to its own cell so that no ink bleeds into a neighbour.
    Mask cell_mask;
    cell_mask.width = cell_mask.height = side;
    cell_mask.values.assign(static_cast<size_t>(side) * side, 0.0f);
    // The blit drops texels outside its mask, so a scratch mask of one cell does the clipping.
    lettering_blit(cell_mask, face->glyph, (pen - col * cell) * density, baseline_in_cell * density);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        mask.values[static_cast<size_t>(row * side + y) * mask.width + col * side + x] =
            cell_mask.values[static_cast<size_t>(y) * side + x];
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return mask;
}

Mask lettering_glyph(const char *font_path, unsigned long code_point, int pixel_size, float angle, int side,
                     int density) {
  Mask mask;
  FT_Library library;
  FT_Face face = lettering_open(&library, font_path, pixel_size);
  if (!face) return mask;
  FT_Matrix turn;
  turn.xx = static_cast<FT_Fixed>(std::cos(angle) * 65536.0);
  turn.xy = static_cast<FT_Fixed>(-std::sin(angle) * 65536.0);
  turn.yx = static_cast<FT_Fixed>(std::sin(angle) * 65536.0);
  turn.yy = static_cast<FT_Fixed>(std::cos(angle) * 65536.0);
  // Must precede the load in lettering_render, which is where the turn takes effect.
  FT_Set_Transform(face, &turn, nullptr);
  GlyphBox box;
  // A missing character has index 0; without this test FreeType would load the font's placeholder
  // glyph and the caller would not get an empty mask.
  if (FT_Get_Char_Index(face, code_point) != 0 && lettering_render(face, code_point, density, &box)) {
    mask.width = mask.height = side * density;
    mask.values.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
    // Centre the ink box of density 1 in the mask.
    const int left = (side - box.width) / 2;
    const int top = (side - box.rows) / 2;
    // Subtracting the bearing cancels what the blit adds: side 42, width 20 and bearing 2 give
    // left 11, pen 9, and ink starting at 11.
    lettering_blit(mask, face->glyph, (left - box.left) * density, (top + box.top) * density);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return mask;
}
